/*
 * Seals login tickets with AES-256-GCM and opens them again, keeping the key in an ordered list of
 * places. A sealed value is a marker followed by base64 of nonce, ciphertext and tag, with a
 * caller-given context bound in as associated data, so the value opens only for the same context.
 * TicketSealer::seal takes the key from the first place that yields or accepts one, and creates a
 * random key where none is kept; unseal tries the key of every place in turn. The program's sealer
 * asks the Secret Service first and the configuration folder's key file second, and
 * ScopedTicketSealer can put another sealer in its place for the life of a scope.
 */
#include "hvui/src/ui/login/ticket_seal.hpp"

#include "hvlib/src/base64.hpp"
#include "hvlib/src/path.hpp"
#include "hvlib/src/platform/system.hpp"
#include "hvui/src/ui/login/secret_service_key_store.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hvui::ui::login {

namespace {

constexpr std::size_t k_tag_size = 16;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

bool fits_int(std::size_t size) {
    // Sizes are cast to int for the EVP calls, so the ticket and the context are both kept below
    // INT_MAX.
    return size <= static_cast<std::size_t>(INT_MAX) - 64;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    // Base64 gives four characters for each started group of three bytes: 44 bytes give 4 * 15 =
    // 60 characters. The string is then cut to the count EVP_EncodeBlock reports.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

// A file descriptor closed when it goes out of scope.
class Fd {
  public:
    // A negative descriptor, as from a failed open, is held but never closed.
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    [[nodiscard]] int get() const { return m_fd; }

  private:
    int m_fd;
};

hvlib::Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    // write may take only part of the buffer, so the loop goes on from where it stopped and
    // retries after an interrupted call.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(hvlib::platform::os_error(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The key held in the file, or nothing when the file is missing or does not
// hold exactly one key.
hvlib::Result<std::optional<SealKey>> read_key_file(const std::filesystem::path& file) {
    // O_NOFOLLOW makes a symlink at the key path fail to open, and that returns an error rather
    // than no key; only a missing file means no key.
    const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::optional<SealKey>{};
        return std::unexpected(hvlib::platform::os_error(errno));
    }
    SealKey key{};
    std::size_t got = 0;
    while (true) {
        std::uint8_t extra = 0;
        // Once the key is full, one more byte is read into a scratch byte; any byte arriving there
        // means the file is longer than a key.
        std::uint8_t* into = got < key.size() ? key.data() + got : &extra;
        const std::size_t room = got < key.size() ? key.size() - got : 1;
        const ssize_t n = ::read(fd.get(), into, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            OPENSSL_cleanse(key.data(), key.size());
            return std::unexpected(hvlib::platform::os_error(code));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        // More than a key's worth means the file holds no single key, so the loop stops without
        // reading the rest.
        if (got > key.size()) break;
    }
    // A file even one byte short or one byte long reads as no key, and the bytes read so far are
    // wiped.
    if (got != key.size()) {
        OPENSSL_cleanse(key.data(), key.size());
        return std::optional<SealKey>{};
    }
    return std::optional<SealKey>{key};
}

// The key file of the configuration folder in force at each use, so that a
// changed configuration folder is followed.
class ConfigKeyFileStore final : public SealKeyStore {
  public:
    // The path is worked out anew on every call, and an error from the configuration folder is
    // returned as this place's failure.
    hvlib::Result<std::optional<SealKey>> find_key() override {
        auto file = default_key_file();
        if (!file) return std::unexpected(file.error());
        return KeyFileStore(*file).find_key();
    }
    hvlib::Result<SealKey> store_new_key(const SealKey& key) override {
        auto file = default_key_file();
        if (!file) return std::unexpected(file.error());
        return KeyFileStore(*file).store_new_key(key);
    }
};

// Null until a ScopedTicketSealer installs a sealer; ticket_sealer reads it before falling back to
// the program's own.
TicketSealer*& current_sealer() {
    static TicketSealer* current = nullptr;
    return current;
}

} // namespace

// Values without the marker are plain tickets, and unseal hands them back unchanged.
bool is_sealed(std::string_view stored) {
    return stored.starts_with(k_sealed_marker);
}

// Only the server needs its length because the user comes last: server "ab" with user "c" gives
// "2:abc", while server "a" with user "bc" gives "1:abc".
std::string seal_context(std::string_view server, std::string_view user) {
    // Length-prefixed, so that no two (server, user) pairs give the same bytes.
    return std::to_string(server.size()) + ":" + std::string(server) + std::string(user);
}

// The output is the nonce, then ciphertext as long as the ticket, then the 16-byte tag, all
// base64-encoded after the marker; a 20-byte ticket adds 36 bytes after the nonce before encoding.
hvlib::Result<std::string> seal_with_key(const SealKey& key, const SealNonce& nonce, std::string_view ticket,
                                         std::string_view context) {
    if (!fits_int(ticket.size()) || !fits_int(context.size())) return hvlib::fail("the ticket is too long");
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return hvlib::fail("failed to seal the ticket");
    std::vector<std::uint8_t> out(nonce.size() + ticket.size() + k_tag_size);
    std::copy(nonce.begin(), nonce.end(), out.begin());
    int len = 0;
    // The first init only picks the cipher, so the nonce length can be set before the second init
    // takes the key and nonce. The context goes in as associated data, with no output buffer.
    bool ok =
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) ==
            1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(context), static_cast<int>(context.size())) == 1;
    std::uint8_t* body = out.data() + nonce.size();
    ok = ok &&
         EVP_EncryptUpdate(ctx.get(), body, &len, bytes_of(ticket), static_cast<int>(ticket.size())) == 1;
    int tail = 0;
    // GCM adds no padding, so the encrypted length must equal the ticket length; the tag's place
    // at body + ticket.size() relies on this.
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), body + len, &tail) == 1 &&
         static_cast<std::size_t>(len + tail) == ticket.size() &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(k_tag_size),
                             body + ticket.size()) == 1;
    if (!ok) return hvlib::fail("failed to seal the ticket");
    return std::string(k_sealed_marker) + base64_encode(out);
}

hvlib::Result<std::string> open_sealed(const SealKey& key, std::string_view sealed,
                                       std::string_view context) {
    if (!is_sealed(sealed)) return hvlib::fail("the value is not sealed");
    auto raw = hvlib::base64::decode(sealed.substr(k_sealed_marker.size()));
    if (!raw) return hvlib::fail("the sealed ticket is damaged: " + raw.error().detail);
    // Anything shorter than a nonce plus a tag cannot be a sealed value. An empty ticket gives
    // exactly that size, with a body of zero bytes.
    if (raw->size() < k_seal_nonce_size + k_tag_size) return hvlib::fail("the sealed ticket is damaged");
    const std::size_t body_size = raw->size() - k_seal_nonce_size - k_tag_size;
    if (!fits_int(body_size) || !fits_int(context.size()))
        return hvlib::fail("the sealed ticket is too long");
    const std::uint8_t* nonce = raw->data();
    const std::uint8_t* body = nonce + k_seal_nonce_size;
    std::uint8_t tag[k_tag_size];
    // The tag is copied out because it must be handed to the cipher before the final step checks
    // it.
    std::copy(body + body_size, body + body_size + k_tag_size, tag);

    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return hvlib::fail("failed to unseal the ticket");
    std::string plain(body_size, '\0');
    int len = 0;
    bool ok =
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(k_seal_nonce_size),
                            nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(context), static_cast<int>(context.size())) == 1;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    ok = ok && EVP_DecryptUpdate(ctx.get(), out, &len, body, static_cast<int>(body_size)) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(k_tag_size), tag) == 1;
    int tail = 0;
    // The final step fails when the tag does not match, that is, when the key, the context or any
    // sealed byte differs; the partial plaintext is then wiped.
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), out + len, &tail) == 1;
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return hvlib::fail("the sealed ticket does not open with this key");
    }
    return plain;
}

hvlib::Result<SealKey> random_seal_key() {
    SealKey key{};
    // A failure of RAND_bytes is reported as an error, so no key of unfilled bytes is ever
    // returned.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return hvlib::fail("the system's random source failed");
    return key;
}

hvlib::Result<SealNonce> random_seal_nonce() {
    SealNonce nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
        return hvlib::fail("the system's random source failed");
    return nonce;
}

hvlib::Result<std::optional<SealKey>> KeyFileStore::find_key() {
    return read_key_file(m_file);
}

hvlib::Result<SealKey> KeyFileStore::store_new_key(const SealKey& key) {
    std::error_code ec;
    std::filesystem::create_directories(m_file.parent_path(), ec);
    if (ec) return hvlib::fail(ec.message() + ": " + m_file.parent_path().string());

    // NOTE: the key is written whole into a private temporary file and then
    // linked into place, so no reader ever sees half a key, and of two
    // processes that race to create the key only one wins.
    std::string temp = m_file.string() + ".XXXXXX";
    // mkstemp replaces the XXXXXX in place, so temp then names the created file.
    const int raw_fd = ::mkstemp(temp.data());
    if (raw_fd < 0) return std::unexpected(hvlib::platform::os_error(errno));
    // Unlinks the temporary name on every return. After a successful link the key stays reachable
    // under m_file, and after the rename the unlink finds nothing.
    struct RemoveTemp {
        std::string path;
        ~RemoveTemp() { ::unlink(path.c_str()); }
    } remove_temp{temp};
    {
        // The inner scope closes the descriptor, after the key has been synced, before the file is
        // linked.
        const Fd fd(raw_fd);
        if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(hvlib::platform::os_error(errno));
        if (auto written = write_all(fd.get(), key); !written) return std::unexpected(written.error());
        if (auto synced = hvlib::platform::sync_file(fd.get()); !synced)
            return std::unexpected(synced.error());
    }
    // link, unlike rename, fails with EEXIST instead of replacing a file already there.
    if (::link(temp.c_str(), m_file.c_str()) == 0) return key;
    if (errno != EEXIST) return std::unexpected(hvlib::platform::os_error(errno));

    auto existing = read_key_file(m_file);
    if (!existing) return std::unexpected(existing.error());
    // A key another process put in place first wins: the caller gets that key, not the one it
    // passed, so both processes seal with the same key.
    if (*existing) return **existing;
    // A file that holds no whole key opens no ticket: put the new key in its place.
    if (::rename(temp.c_str(), m_file.c_str()) != 0) return std::unexpected(hvlib::platform::os_error(errno));
    return key;
}

hvlib::Result<std::filesystem::path> default_key_file() {
    auto dir = hvlib::path::get_config_dir();
    if (!dir) return std::unexpected(dir.error());
    return *dir / "ticket.key";
}

hvlib::Result<std::string> TicketSealer::seal(std::string_view ticket, std::string_view context) {
    std::string last_error = "no place to keep the ticket key";
    // Places are tried in order. A place that cannot be read or cannot take a new key is skipped,
    // and its error is kept in case all places fail.
    for (const auto& store : m_stores) {
        auto found = store->find_key();
        if (!found) {
            last_error = found.error().detail;
            continue;
        }
        std::optional<SealKey> key = *found;
        if (!key) {
            auto fresh = random_seal_key();
            // A failing random source stops at once rather than moving on to the next place.
            if (!fresh) return std::unexpected(fresh.error());
            auto stored = store->store_new_key(*fresh);
            OPENSSL_cleanse(fresh->data(), fresh->size());
            if (!stored) {
                last_error = stored.error().detail;
                continue;
            }
            // The stored key may differ from the fresh one when another process created a key
            // first.
            key = *stored;
        }
        auto nonce = random_seal_nonce();
        if (!nonce) return std::unexpected(nonce.error());
        auto sealed = seal_with_key(*key, *nonce, ticket, context);
        // Key copies are wiped after use; only the sealed text leaves the function.
        OPENSSL_cleanse(key->data(), key->size());
        return sealed;
    }
    // With no places at all, the message set at the start is returned.
    return hvlib::fail(last_error);
}

hvlib::Result<std::string> TicketSealer::unseal(std::string_view stored, std::string_view context) {
    if (!is_sealed(stored)) return std::string(stored);
    // Every place's key is tried, so a value sealed with a later place's key still opens when an
    // earlier place also holds a key. Places that fail or hold no key are skipped.
    for (const auto& store : m_stores) {
        auto found = store->find_key();
        if (!found || !*found) continue;
        auto opened = open_sealed(**found, stored, context);
        OPENSSL_cleanse((*found)->data(), (*found)->size());
        if (opened) return opened;
    }
    return hvlib::fail("the stored ticket cannot be unsealed");
}

TicketSealer& ticket_sealer() {
    // An installed sealer wins over the program's own, which is built once on first use with the
    // Secret Service ahead of the configuration key file.
    if (TicketSealer* installed = current_sealer()) return *installed;
    static TicketSealer program_sealer = [] {
        std::vector<std::shared_ptr<SealKeyStore>> stores;
        stores.push_back(std::make_shared<SecretServiceKeyStore>());
        stores.push_back(std::make_shared<ConfigKeyFileStore>());
        return TicketSealer(std::move(stores));
    }();
    return program_sealer;
}

// Saves the sealer in force and installs the given one; the destructor puts the saved one back, so
// nested scopes unwind in reverse order. The given sealer must outlive the scope.
ScopedTicketSealer::ScopedTicketSealer(TicketSealer& sealer) : m_previous(current_sealer()) {
    current_sealer() = &sealer;
}

ScopedTicketSealer::~ScopedTicketSealer() {
    current_sealer() = m_previous;
}

} // namespace hvui::ui::login
