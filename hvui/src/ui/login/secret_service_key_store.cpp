/*
 * Keeps the ticket sealing key as a lower-case hex password in the Secret Service through
 * libsecret, found and stored under a single string attribute. find_key looks the item up and
 * parses its text back into key bytes, while store_new_key writes the hex text and wipes its own
 * copy. Lookup errors and store failures come back as failures carrying the Secret Service's
 * message, so the caller can try another place.
 */
#include "hvui/src/ui/login/secret_service_key_store.hpp"

#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <string>

namespace hvui::ui::login {

namespace {

constexpr const char* k_purpose_attribute = "purpose";
constexpr const char* k_purpose_value = "login-ticket-key";
constexpr const char* k_item_label = "Halvern login ticket key";

const SecretSchema* key_schema() {
    // Built once, on the first call; made{} zeroes the unused attribute slots, and the zero name
    // after the first attribute ends the list libsecret reads.
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "org.halvern.Client.TicketKey";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0].name = k_purpose_attribute;
        made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return made;
    }();
    return &schema;
}

// Takes ownership of the GError: it is freed here, so callers must not touch it afterwards.
std::string error_text(GError* error) {
    std::string text = error->message != nullptr ? error->message : "the Secret Service failed";
    g_error_free(error);
    return text;
}

// Two lower-case digits per byte, high nibble first: byte 0x3f gives "3f", so a key of n bytes
// gives 2n characters.
std::string to_hex(const SealKey& key) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(key.size() * 2);
    for (std::uint8_t byte : key) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

// Only 0-9 and a-f count; an upper-case digit gives -1, and from_hex then rejects the whole text.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Nothing when the text is not exactly one key in lower-case hex.
std::optional<SealKey> from_hex(std::string_view text) {
    if (text.size() != k_seal_key_size * 2) return std::nullopt;
    SealKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return key;
}

} // namespace

hvlib::Result<std::optional<SealKey>> SecretServiceKeyStore::find_key() {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(key_schema(), nullptr, &error, k_purpose_attribute,
                                                k_purpose_value, nullptr);
    if (error != nullptr) return hvlib::fail(error_text(error));
    // No item with this attribute is not an error: the empty optional tells the sealer to create
    // and store a key.
    if (secret == nullptr) return std::optional<SealKey>{};
    auto key = from_hex(secret);
    secret_password_free(secret);
    // An item that holds no key opens no ticket; it is replaced at the next seal.
    return key;
}

hvlib::Result<SealKey> SecretServiceKeyStore::store_new_key(const SealKey& key) {
    std::string hex = to_hex(key);
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, k_item_label, hex.c_str(),
                                   nullptr, &error, k_purpose_attribute, k_purpose_value, nullptr);
    // The hex copy of the key is wiped whether the store worked or not.
    OPENSSL_cleanse(hex.data(), hex.size());
    if (error != nullptr) return hvlib::fail(error_text(error));
    if (!stored) return hvlib::fail("the Secret Service did not store the ticket key");
    return key;
}

} // namespace hvui::ui::login
