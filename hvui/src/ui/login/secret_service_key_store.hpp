#pragma once

#include "hvui/src/ui/login/ticket_seal.hpp"

// The sealing key in the desktop's Secret Service (GNOME Keyring, KWallet),
// as a password item of the default collection. Where no Secret Service
// answers on the session bus, every call fails and the sealer goes on to the
// next place.
namespace hvui::ui::login {

class SecretServiceKeyStore final : public SealKeyStore {
  public:
    [[nodiscard]] hvlib::Result<std::optional<SealKey>> find_key() override;
    [[nodiscard]] hvlib::Result<SealKey> store_new_key(const SealKey& key) override;
};

} // namespace hvui::ui::login
