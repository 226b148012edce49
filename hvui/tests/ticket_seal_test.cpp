/*
 * Checks ticket sealing at three levels: the pure functions that seal a ticket with a given key
 * and nonce, bind it to a server-and-user context and open it again; the TicketSealer, which takes
 * keys from an ordered list of key stores; and the key file store, which keeps one key on disk.
 * Known sealed texts pin the format, an hvseal1: marker followed by Base64, and a table of altered
 * inputs pins each error text open_sealed reports. The in-memory and silent key stores let the
 * sealer tests run without any keyring, while key file tests work in temporary folders.
 */
#include "hvui/src/ui/login/ticket_seal.hpp"
#include "hvui/tests/config_home.hpp"
#include "hvui/tests/ticket_key_fakes.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace hvui::ui::login;
using hvui::test::MemoryKeyStore;
using hvui::test::SilentKeyStore;
using hvui::test::TempConfigHome;

// Key bytes 0, 1, 2 and onwards up to its size, so the golden texts are reproducible.
SealKey counting_key() {
    SealKey key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    return key;
}

// Nonce bytes 0xa0, 0xa1 and onwards; fixed so sealing is deterministic, unlike TicketSealer,
// which draws a fresh nonce each time.
SealNonce fixed_nonce() {
    SealNonce nonce{};
    for (std::size_t i = 0; i < nonce.size(); ++i)
        nonce[i] = static_cast<std::uint8_t>(0xa0 + i);
    return nonce;
}

// Reads the whole file as raw bytes, sized by the file's length.
std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text(std::filesystem::file_size(file), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// Sealed texts computed with an independent AES-GCM implementation.
struct GoldenCase {
    std::string name;
    std::string ticket;
    std::string sealed;
};

class SealGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

// Sealing with the fixed key and nonce must give the exact stored text, and that text must open
// back to the ticket under the same context, the empty ticket included.
TEST_P(SealGoldenTest, SealsToTheKnownTextAndOpensBack) {
    const auto& c = GetParam();
    const std::string context = seal_context("127.0.0.1:7000", "demo");
    auto sealed = seal_with_key(counting_key(), fixed_nonce(), c.ticket, context);
    ASSERT_TRUE(sealed.has_value()) << sealed.error().detail;
    EXPECT_EQ(*sealed, c.sealed);
    auto opened = open_sealed(counting_key(), c.sealed, context);
    ASSERT_TRUE(opened.has_value()) << opened.error().detail;
    EXPECT_EQ(*opened, c.ticket);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, SealGoldenTest,
    ::testing::Values(GoldenCase{"Ticket", "ticket-42",
                                 "hvseal1:oKGio6SlpqeoqaqrknEfRiC/L4tQkoTsOXWIU5Gav0mtSfWN1Q=="},
                      GoldenCase{"Empty", "", "hvseal1:oKGio6Slpqeoqaqr4ZznfjOwaBjVA/R//YpTpw=="}),
    [](const ::testing::TestParamInfo<GoldenCase>& param_info) { return param_info.param.name; });

TEST(SealContext, KeepsServerAndUserApart) {
    EXPECT_EQ(seal_context("127.0.0.1:7000", "demo"), "14:127.0.0.1:7000demo");
    EXPECT_NE(seal_context("ab", "c"), seal_context("a", "bc"));
}

TEST(OpenSealed, RefusesEveryAlteredValue) {
    const std::string good = "hvseal1:oKGio6SlpqeoqaqrknEfRiC/L4tQkoTsOXWIU5Gav0mtSfWN1Q==";
    const std::string context = seal_context("127.0.0.1:7000", "demo");
    SealKey other_key = counting_key();
    // Flips the lowest bit of byte 31, so the key differs in one bit.
    other_key[31] ^= 1;

    struct Case {
        const char* what;
        std::string sealed;
        std::string context;
        SealKey key;
        std::string error;
    };
    // A wrong key, user or server all fail the tag check with the same message; a user differing
    // only in case counts as another user.
    std::vector<Case> cases = {
        {"another key", good, context, other_key, "the sealed ticket does not open with this key"},
        {"another user", good, seal_context("127.0.0.1:7000", "Demo"), counting_key(),
         "the sealed ticket does not open with this key"},
        {"another server", good, seal_context("127.0.0.1:7001", "demo"), counting_key(),
         "the sealed ticket does not open with this key"},
        {"no marker", good.substr(8), context, counting_key(), "the value is not sealed"},
        {"too short for nonce and tag", "hvseal1:oKGio6Slpqeoqaqr", context, counting_key(),
         "the sealed ticket is damaged"},
        {"not Base64", "hvseal1:oKGio6S*", context, counting_key(),
         "the sealed ticket is damaged: invalid symbol 42 at offset 7"},
    };
    // Each byte of nonce, ciphertext and tag is covered by the tag.
    const std::string body = good.substr(8);
    // Each pass changes the first character of one four-character Base64 group, which alters the
    // first of the three bytes it encodes; A becomes B and anything else becomes A, so the
    // character always changes.
    for (std::size_t i = 0; i + 4 <= body.size() && body[i] != '='; i += 4) {
        std::string changed = body;
        changed[i] = changed[i] == 'A' ? 'B' : 'A';
        cases.push_back({"changed byte", "hvseal1:" + changed, context, counting_key(),
                         "the sealed ticket does not open with this key"});
    }
    for (const auto& c : cases) {
        auto opened = open_sealed(c.key, c.sealed, c.context);
        ASSERT_FALSE(opened.has_value()) << c.what << ": " << c.sealed;
        EXPECT_EQ(opened.error().detail, c.error) << c.what << ": " << c.sealed;
    }
}

// Two seals of the same ticket differ because each draws a new nonce, neither contains the ticket
// text, and both open; the key is made on the first seal and found on the second, so stores is 1.
TEST(TicketSealer, SealsWithAFreshNonceEachTime) {
    auto keys = std::make_shared<MemoryKeyStore>();
    TicketSealer sealer({keys});
    auto first = sealer.seal("ticket-1", "ctx");
    auto second = sealer.seal("ticket-1", "ctx");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(is_sealed(*first));
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->find("ticket-1"), std::string::npos);
    EXPECT_EQ(sealer.unseal(*first, "ctx").value_or("?"), "ticket-1");
    EXPECT_EQ(sealer.unseal(*second, "ctx").value_or("?"), "ticket-1");
    EXPECT_EQ(keys->stores, 1) << "one key for the user, made once";
}

// A value without the seal marker, the empty one included, is given back unchanged.
TEST(TicketSealer, ReturnsAPlainValueUnchanged) {
    TicketSealer sealer({std::make_shared<MemoryKeyStore>()});
    EXPECT_EQ(sealer.unseal("old-plain-ticket", "ctx").value_or("?"), "old-plain-ticket");
    EXPECT_EQ(sealer.unseal("", "ctx").value_or("?"), "");
}

TEST(TicketSealer, UsesTheFirstPlaceThatAnswers) {
    // The first store fails, so the key is made in the second.
    auto silent = std::make_shared<SilentKeyStore>("The name org.freedesktop.secrets was not provided");
    auto file_keys = std::make_shared<MemoryKeyStore>();
    TicketSealer sealer({silent, file_keys});
    auto sealed = sealer.seal("t", "ctx");
    ASSERT_TRUE(sealed.has_value()) << sealed.error().detail;
    EXPECT_EQ(file_keys->stores, 1);
    EXPECT_EQ(sealer.unseal(*sealed, "ctx").value_or("?"), "t");
}

TEST(TicketSealer, OpensATicketSealedUnderAnyKeyItCanFind) {
    // Sealed while only the key file answered; later the Secret Service
    // answers too and has a key of its own.
    auto keyring = std::make_shared<MemoryKeyStore>();
    auto file_keys = std::make_shared<MemoryKeyStore>();
    auto sealed = TicketSealer({file_keys}).seal("t", "ctx");
    ASSERT_TRUE(sealed.has_value());
    TicketSealer both({keyring, file_keys});
    // Now the first store makes a key of its own; unsealing still tries the second store's key and
    // opens the older ticket.
    ASSERT_TRUE(both.seal("other", "ctx").has_value());
    ASSERT_TRUE(keyring->key.has_value());
    EXPECT_EQ(both.unseal(*sealed, "ctx").value_or("?"), "t");
}

TEST(TicketSealer, FailsWhenNoPlaceKeepsAKey) {
    TicketSealer nowhere(
        {std::make_shared<SilentKeyStore>("no keyring"), std::make_shared<SilentKeyStore>("no disk")});
    auto sealed = nowhere.seal("t", "ctx");
    ASSERT_FALSE(sealed.has_value());
    // When every store fails, the error is the last store's.
    EXPECT_EQ(sealed.error().detail, "no disk");

    // Sealed under a key that neither of nowhere's stores can give, so unsealing fails with one
    // fixed message.
    auto lost = TicketSealer({std::make_shared<MemoryKeyStore>()}).seal("t", "ctx");
    ASSERT_TRUE(lost.has_value());
    auto opened = nowhere.unseal(*lost, "ctx");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().detail, "the stored ticket cannot be unsealed");
}

TEST(KeyFileStore, CreatesOnePrivateKeyAndFindsItAgain) {
    const auto dir = hvtest::temp_dir("hvui_test");
    // The hv folder does not exist yet; storing creates it.
    const auto file = dir.path() / "hv" / "ticket.key";
    KeyFileStore store(file);
    auto none = store.find_key();
    ASSERT_TRUE(none.has_value());
    // With no file the lookup succeeds with no key rather than failing.
    EXPECT_FALSE(none->has_value());

    auto key = random_seal_key();
    ASSERT_TRUE(key.has_value());
    auto stored = store.store_new_key(*key);
    ASSERT_TRUE(stored.has_value()) << stored.error().detail;
    EXPECT_EQ(*stored, *key);

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Owner read and write only, and the file holds the raw key bytes.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(file), std::string(key->begin(), key->end()));

    auto found = KeyFileStore(file).find_key();
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ(**found, *key);
    // The folder holds only the key file, so any file written on the way has been removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1)
        << "no temporary file is left behind";
}

TEST(KeyFileStore, KeepsTheKeyThatWasStoredFirst) {
    const auto dir = hvtest::temp_dir("hvui_test");
    const auto file = dir.path() / "ticket.key";
    auto first = random_seal_key();
    auto second = random_seal_key();
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(KeyFileStore(file).store_new_key(*first).has_value());
    // A second store on the same file finds the first key and returns it instead of overwriting,
    // so two racing writers end with one key.
    auto raced = KeyFileStore(file).store_new_key(*second);
    ASSERT_TRUE(raced.has_value());
    EXPECT_EQ(*raced, *first);
}

TEST(KeyFileStore, ReplacesAFileThatHoldsNoWholeKey) {
    // Empty files and files one byte short or long hold no key: find reports none and storing
    // replaces the content.
    for (const std::string& damaged : {std::string(), std::string(31, 'k'), std::string(33, 'k')}) {
        const auto dir = hvtest::temp_dir("hvui_test");
        const auto file = dir.path() / "ticket.key";
        std::ofstream(file, std::ios::binary) << damaged;
        auto found = KeyFileStore(file).find_key();
        ASSERT_TRUE(found.has_value());
        EXPECT_FALSE(found->has_value()) << damaged.size() << " bytes";
        auto key = random_seal_key();
        ASSERT_TRUE(key.has_value());
        auto stored = KeyFileStore(file).store_new_key(*key);
        ASSERT_TRUE(stored.has_value()) << stored.error().detail;
        EXPECT_EQ(*stored, *key);
        EXPECT_EQ(read_file(file), std::string(key->begin(), key->end()));
    }
}

TEST(KeyFileStore, ReportsAFolderItCannotWrite) {
    const auto dir = hvtest::temp_dir("hvui_test");
    std::ofstream(dir.path() / "plain-file") << "x";
    // The key's folder would lie under a plain file, so it cannot be made; the error names that
    // path.
    KeyFileStore store(dir.path() / "plain-file" / "ticket.key");
    auto key = random_seal_key();
    ASSERT_TRUE(key.has_value());
    auto stored = store.store_new_key(*key);
    ASSERT_FALSE(stored.has_value());
    EXPECT_NE(stored.error().detail.find("plain-file"), std::string::npos) << stored.error().detail;
}

TEST(TicketSealerOfTheProgram, KeepsItsFileKeyInTheConfigurationFolder) {
    TempConfigHome home;
    // Only the key-file place: the test never depends on a keyring.
    auto file = default_key_file();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, home.store_dir() / "ticket.key");
}

} // namespace
