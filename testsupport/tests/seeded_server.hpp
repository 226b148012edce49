#pragma once

#include "testsupport/sample_repository.hpp"
#include "testsupport/test_server.hpp"
#include "testsupport/tests/raw_client.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace rawtest {

constexpr const char* kRoot = "/tmp/hv_demo_root";

// A server over the sample repository, with demo logged in.
class SeededServer : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = hvtest::TestServer::start();
        ASSERT_TRUE(started.has_value()) << started.error().detail;
        server = std::move(*started);
        hvtest::seed_sample_repository(*server, kRoot);
        uid = server->login("demo");
        alice_uid = server->login("alice");
    }

    // The head every request begins with.
    std::string head(const std::string& user = "demo") const {
        return R"({"user":")" + user + R"(","host":"testbox","uid":")" + (user == "alice" ? alice_uid : uid) +
               R"(")";
    }

    std::string workspace_request(const std::string& name) const {
        return head() + R"(,"name":")" + name +
               R"(","new_name":"","root":"","mapping":"","desc":"","lock":0,"max_number":500,"offset":0,"descending":false})";
    }

    // One request and one reply on a connection of its own.
    Envelope exchange(std::uint8_t code, const std::string& json) {
        Client client(server->port());
        client.send(rawtest::request(code, json));
        return client.read_envelope();
    }

    // Every reply of one request, until the server ends the stream.
    std::vector<Envelope> conversation(std::uint8_t code, const std::string& json) {
        Client client(server->port());
        client.send(rawtest::request(code, json));
        return client.read_envelopes_to_end();
    }

    std::unique_ptr<hvtest::TestServer> server;
    std::string uid;
    std::string alice_uid;
};

} // namespace rawtest
