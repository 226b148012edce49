#pragma once

#include "hvui/src/ui/login/ticket_seal.hpp"

#include <optional>
#include <string>

namespace hvui::test {

// A key place in memory, counting how often a key was stored.
class MemoryKeyStore final : public hvui::ui::login::SealKeyStore {
  public:
    hvlib::Result<std::optional<hvui::ui::login::SealKey>> find_key() override { return key; }
    hvlib::Result<hvui::ui::login::SealKey> store_new_key(const hvui::ui::login::SealKey& fresh) override {
        ++stores;
        key = fresh;
        return fresh;
    }

    std::optional<hvui::ui::login::SealKey> key;
    int stores = 0;
};

// A key place that never answers, like a session without a Secret Service.
class SilentKeyStore final : public hvui::ui::login::SealKeyStore {
  public:
    explicit SilentKeyStore(std::string why) : m_why(std::move(why)) {}
    hvlib::Result<std::optional<hvui::ui::login::SealKey>> find_key() override { return hvlib::fail(m_why); }
    hvlib::Result<hvui::ui::login::SealKey> store_new_key(const hvui::ui::login::SealKey&) override {
        return hvlib::fail(m_why);
    }

  private:
    std::string m_why;
};

} // namespace hvui::test
