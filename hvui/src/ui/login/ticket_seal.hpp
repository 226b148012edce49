#pragma once

#include "hvlib/src/error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Sealing of the login ticket before it goes into the ticket store. Whoever
// holds a ticket logs in as its user without a password, so the store never
// holds one in plain text: each ticket is encrypted with AES-256-GCM under a
// random key of the user's own, kept in the desktop's Secret Service or, where
// none answers, in a private key file in the configuration folder. No key is
// ever built into the program.
//
// A sealed value is the marker "hvseal1:" followed by the Base64 text of the
// 12-byte nonce, the ciphertext and the 16-byte tag. The server address and
// the user are bound to it as associated data, so a sealed ticket opens only
// for the row it was written for.
namespace hvui::ui::login {

inline constexpr std::size_t k_seal_key_size = 32;
inline constexpr std::size_t k_seal_nonce_size = 12;
inline constexpr std::string_view k_sealed_marker = "hvseal1:";

using SealKey = std::array<std::uint8_t, k_seal_key_size>;
using SealNonce = std::array<std::uint8_t, k_seal_nonce_size>;

// True when the stored value carries the seal marker; any other value was
// written while tickets were kept unsealed.
[[nodiscard]] bool is_sealed(std::string_view stored);

// The associated data of the ticket of one server address and user.
[[nodiscard]] std::string seal_context(std::string_view server, std::string_view user);

// The pure cipher steps. `open_sealed` fails when the value is not in the
// sealed form, or when the key, the context or any byte of it is wrong.
[[nodiscard]] hvlib::Result<std::string> seal_with_key(const SealKey& key, const SealNonce& nonce,
                                                       std::string_view ticket, std::string_view context);
[[nodiscard]] hvlib::Result<std::string> open_sealed(const SealKey& key, std::string_view sealed,
                                                     std::string_view context);

// Fresh bytes from the system's random source.
[[nodiscard]] hvlib::Result<SealKey> random_seal_key();
[[nodiscard]] hvlib::Result<SealNonce> random_seal_nonce();

// A place where the user's sealing key lives.
class SealKeyStore {
  public:
    virtual ~SealKeyStore() = default;
    // The stored key; nothing when none is stored; a failure when the place
    // cannot be reached (then the next place is tried).
    [[nodiscard]] virtual hvlib::Result<std::optional<SealKey>> find_key() = 0;
    // Stores a new key and returns the key in force afterwards: `key`, or the
    // one another process stored first.
    [[nodiscard]] virtual hvlib::Result<SealKey> store_new_key(const SealKey& key) = 0;
};

// The key as 32 raw bytes in a file of mode 0600. The file appears whole or
// not at all; a file of another size counts as no key and is replaced.
class KeyFileStore final : public SealKeyStore {
  public:
    explicit KeyFileStore(std::filesystem::path file) : m_file(std::move(file)) {}

    [[nodiscard]] hvlib::Result<std::optional<SealKey>> find_key() override;
    [[nodiscard]] hvlib::Result<SealKey> store_new_key(const SealKey& key) override;

    [[nodiscard]] const std::filesystem::path& file() const { return m_file; }

  private:
    std::filesystem::path m_file;
};

// "ticket.key" in the per-user configuration folder.
[[nodiscard]] hvlib::Result<std::filesystem::path> default_key_file();

// Seals with the first key place that answers (creating its key when it has
// none) and opens with every key it can find.
class TicketSealer {
  public:
    // The places in order of preference.
    explicit TicketSealer(std::vector<std::shared_ptr<SealKeyStore>> stores) : m_stores(std::move(stores)) {}

    [[nodiscard]] hvlib::Result<std::string> seal(std::string_view ticket, std::string_view context);

    // The ticket of a sealed value; a value without the marker is returned
    // unchanged. Fails when no key that can be found opens it.
    [[nodiscard]] hvlib::Result<std::string> unseal(std::string_view stored, std::string_view context);

  private:
    std::vector<std::shared_ptr<SealKeyStore>> m_stores;
};

// The sealer the login uses: the Secret Service, then the key file. Tests put
// their own in place with ScopedTicketSealer. Main thread only.
[[nodiscard]] TicketSealer& ticket_sealer();

class ScopedTicketSealer {
  public:
    explicit ScopedTicketSealer(TicketSealer& sealer);
    ~ScopedTicketSealer();
    ScopedTicketSealer(const ScopedTicketSealer&) = delete;
    ScopedTicketSealer& operator=(const ScopedTicketSealer&) = delete;

  private:
    TicketSealer* m_previous;
};

} // namespace hvui::ui::login
