// The uploads of one command share a compressor and read each file once: every
// body still leaves as the stream compression of the file, and the recheck
// byte still says whether the file changed since it was hashed, also when it
// changed while its body was on its way.
#include "hvclib/src/upload.hpp"
#include "hvclib/tests/transfer_support.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/system.hpp"
#include "testsupport/wire.hpp"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using hvclib::bounds::SettledFolders;
using hvclib::bounds::WorkspaceBounds;
using hvclib::upload::Uploader;
using hvtest::GoneStream;
using hvtest::MemoryStream;
using hvtransfer::ScratchFolder;
using hvtransfer::write_file;

constexpr std::string_view changed_text = "changed meanwhile";

// The upload of a file with these contents, framed by the test server's own
// encoder: the stream compression of the contents as a file body, then the
// recheck byte as a message.
std::vector<std::uint8_t> upload_of(std::string_view contents, std::uint8_t recheck) {
    std::vector<std::uint8_t> out =
        hvtest::wire::encode_transfer(hvtransfer::streamed_zstd(contents), hvlib::network::file_mark);
    const std::vector<std::uint8_t> byte =
        hvtest::wire::encode_transfer(std::vector<std::uint8_t>{recheck}, hvlib::network::message_mark);
    out.insert(out.end(), byte.begin(), byte.end());
    return out;
}

hvlib::hash::FileDigests digests_of(const std::string& path) {
    const hvlib::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return hvlib::hash::FileHasher::create().value().digests(fd.get()).value();
}

// A workspace in a scratch folder, its folders settled for the uploads.
class UploaderTest : public ::testing::Test {
  protected:
    [[nodiscard]] std::string local(std::string_view relative) const { return root / relative; }

    [[nodiscard]] Uploader uploader_on(hvlib::platform::ByteStream& stream) {
        return Uploader::create(stream, folders, "test", changed_text, std::nullopt).value();
    }

    ScratchFolder root;
    WorkspaceBounds bounds = WorkspaceBounds::make([this] {
                                 hvlib::proto::WorkspaceItem item;
                                 item.name = "ws";
                                 item.root = root.str();
                                 item.mapping = "//depot/ --> ./";
                                 return item;
                             }())
                                 .value();
    SettledFolders folders{bounds};
};

TEST_F(UploaderTest, SendsTheStreamCompressionOfEveryFile) {
    // Around a frame of output, the compressor's block and the read block.
    const std::vector<std::size_t> sizes = {
        0, 1, 4096, 8191, 8192, 8193, 100000, (128 << 10) + 1, 256 << 10, (256 << 10) + 1, (1 << 20) + 3};
    MemoryStream out;
    auto uploader = uploader_on(out);
    std::vector<std::uint8_t> expected;
    for (const bool random : {false, true}) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(std::to_string(size) + (random ? " random bytes" : " text"));
            const std::string path = local((random ? "random/" : "text/") + std::to_string(size));
            const std::string contents =
                random ? hvtransfer::random_contents(size) : hvtransfer::sample_contents(size);
            write_file(path, contents);

            auto sent = uploader.upload(path, digests_of(path));

            ASSERT_TRUE(sent) << sent.error().detail;
            EXPECT_GE(sent->fd.get(), 0);
            EXPECT_EQ(sent->facts.size, size);
            const std::vector<std::uint8_t> one = upload_of(contents, 0x00);
            expected.insert(expected.end(), one.begin(), one.end());
        }
    }
    ASSERT_TRUE(uploader.flush());
    EXPECT_TRUE(out.output() == expected) << "other bytes than the stream compression";
}

// Hands what is written on to a memory stream, and does something once, at
// the first write that reaches it: while the body of a file larger than the
// uploader gathers goes.
class FirstWriteStream final : public hvlib::platform::ByteStream {
  public:
    explicit FirstWriteStream(std::function<void()> at_first) : m_at_first(std::move(at_first)) {}

    hvlib::Result<void> read_exact(std::span<std::uint8_t> buffer) override {
        return m_out.read_exact(buffer);
    }
    hvlib::Result<void> write_all(std::span<const std::uint8_t> bytes) override {
        if (m_at_first) std::exchange(m_at_first, nullptr)();
        return m_out.write_all(bytes);
    }

    [[nodiscard]] const std::vector<std::uint8_t>& output() const { return m_out.output(); }

  private:
    std::function<void()> m_at_first;
    MemoryStream m_out;
};

enum class When { BeforeTheUpload, WhileTheBodyGoes };
enum class Change { Edit, Replace, Delete };

struct ChangeCase {
    const char* name;
    std::size_t size;
    When when;
    Change change;
};

class UploaderChange : public UploaderTest, public ::testing::WithParamInterface<ChangeCase> {};

// A file written over in place, replaced by another one as an editor saves, or
// deleted, after it was hashed: before its upload began, or after it was read
// for its body and before the body had left. The file is looked at again once
// its body went: 0x01 goes out and the upload fails with the caller's text.
TEST_P(UploaderChange, AChangedFileEndsTheUploadWithTheCallersText) {
    const ChangeCase& c = GetParam();
    const std::string path = local("file");
    write_file(path, hvtransfer::random_contents(c.size, 1));
    const hvlib::hash::FileDigests hashed = digests_of(path);
    const std::string other = hvtransfer::random_contents(c.size, 2);
    const auto change = [&] {
        switch (c.change) {
        case Change::Edit:
            write_file(path, other);
            break;
        case Change::Replace:
            write_file(path + ".saved", other);
            std::filesystem::rename(path + ".saved", path);
            break;
        case Change::Delete:
            std::filesystem::remove(path);
            break;
        }
    };
    bool changed = false;
    FirstWriteStream out([&] {
        if (c.when == When::WhileTheBodyGoes) {
            change();
            changed = true;
        }
    });
    auto uploader = uploader_on(out);
    if (c.when == When::BeforeTheUpload) {
        change();
        changed = true;
    }

    auto sent = uploader.upload(path, hashed);
    ASSERT_TRUE(changed) << "the body never reached the stream while it went";
    ASSERT_TRUE(uploader.flush());

    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().detail, changed_text);
    // The body, then the recheck message: a frame of the one byte, then the
    // end frame.
    MemoryStream sent_back(out.output());
    hvlib::network::MemoryChunkWriter body;
    ASSERT_TRUE(hvlib::network::recv_file(sent_back, body, hvlib::network::file_mark));
    auto recheck = hvlib::network::recv_bytes(sent_back);
    ASSERT_TRUE(recheck) << recheck.error().detail;
    EXPECT_EQ(*recheck, std::vector<std::uint8_t>{0x01});
    EXPECT_EQ(sent_back.unread(), 0u);
}

constexpr std::size_t one_read = std::size_t{250} << 10;
constexpr std::size_t many_reads = std::size_t{1} << 20;

INSTANTIATE_TEST_SUITE_P(
    Changes, UploaderChange,
    ::testing::Values(
        ChangeCase{"small_file_edited_before_the_upload", 4096, When::BeforeTheUpload, Change::Edit},
        ChangeCase{"small_file_replaced_before_the_upload", 4096, When::BeforeTheUpload, Change::Replace},
        ChangeCase{"large_file_edited_before_the_upload", many_reads, When::BeforeTheUpload, Change::Edit},
        ChangeCase{"one_read_edited_while_its_body_goes", one_read, When::WhileTheBodyGoes, Change::Edit},
        ChangeCase{"one_read_replaced_while_its_body_goes", one_read, When::WhileTheBodyGoes,
                   Change::Replace},
        ChangeCase{"one_read_deleted_while_its_body_goes", one_read, When::WhileTheBodyGoes, Change::Delete},
        ChangeCase{"large_file_edited_while_its_body_goes", many_reads, When::WhileTheBodyGoes, Change::Edit},
        ChangeCase{"large_file_replaced_while_its_body_goes", many_reads, When::WhileTheBodyGoes,
                   Change::Replace},
        ChangeCase{"large_file_deleted_while_its_body_goes", many_reads, When::WhileTheBodyGoes,
                   Change::Delete}),
    [](const auto& test) { return std::string(test.param.name); });

struct RefusedCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string error; // "@" stands for the path
};

class UploaderRefusal : public UploaderTest, public ::testing::WithParamInterface<RefusedCase> {};

// What cannot be read as a regular file is refused at once, before anything
// of it is sent; a FIFO is not waited at for a writer.
TEST_P(UploaderRefusal, WhatCannotBeReadSendsNothing) {
    const RefusedCase& c = GetParam();
    const std::string path = local("odd");
    c.make(path);
    MemoryStream out;
    auto uploader = uploader_on(out);

    auto sent = uploader.upload(path, {});
    ASSERT_TRUE(uploader.flush());

    ASSERT_FALSE(sent.has_value());
    const std::size_t at = c.error.find('@');
    EXPECT_EQ(sent.error().detail, at == std::string::npos ? c.error : path + c.error.substr(at + 1));
    EXPECT_TRUE(out.output().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, UploaderRefusal,
    ::testing::Values(
        RefusedCase{"missing", [](const std::string&) {}, "No such file or directory (os error 2)"},
        RefusedCase{"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
                    "@ -- not a regular file"},
        RefusedCase{"folder", [](const std::string& path) { std::filesystem::create_directory(path); },
                    "@ -- not a regular file"}),
    [](const auto& test) { return std::string(test.param.name); });

// However the failed write fell, in a body or in the last flush, the send
// fails with one text, and so does every later send, without a write.
TEST_F(UploaderTest, AFailedSendHasOneTextAndEndsEveryLaterSend) {
    const std::string text = "failed to send file, err: Broken pipe (os error 32)";
    const std::string path = local("large");
    write_file(path, hvtransfer::random_contents(one_read));
    GoneStream gone;
    auto uploader = uploader_on(gone);
    ASSERT_TRUE(uploader.send_header("gathered, not yet sent"));

    auto sent = uploader.upload(path, digests_of(path));

    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().detail, text);
    auto header = uploader.send_header("after the failure");
    ASSERT_FALSE(header.has_value());
    EXPECT_EQ(header.error().detail, text);
    auto flushed = uploader.flush();
    ASSERT_FALSE(flushed.has_value());
    EXPECT_EQ(flushed.error().detail, text);
    EXPECT_EQ(gone.write_calls(), 1u);

    GoneStream gone_at_the_end;
    auto last = uploader_on(gone_at_the_end);
    ASSERT_TRUE(last.send_header("small enough to stay gathered"));
    auto at_the_end = last.flush();
    ASSERT_FALSE(at_the_end.has_value());
    EXPECT_EQ(at_the_end.error().detail, text);
}

} // namespace
