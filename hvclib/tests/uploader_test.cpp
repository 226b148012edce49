// The uploads of one command share a compressor and read each file once: every
// body still leaves as the stream compression of the file, and the recheck
// byte still says whether the file changed since it was hashed.
#include "hvclib/src/upload.hpp"
#include "hvclib/tests/transfer_support.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/system.hpp"
#include "testsupport/wire.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

using hvclib::upload::FileOpener;
using hvclib::upload::Uploader;
using hvlib::platform::UniqueFd;
using hvtest::MemoryStream;
using hvtransfer::ScratchFolder;
using hvtransfer::write_file;

constexpr std::string_view changed_text = "changed meanwhile";

// Opens `path` for reading and counts the opens.
FileOpener opener_of(const std::string& path, int& opens) {
    return [&path, &opens]() -> hvlib::Result<UniqueFd> {
        ++opens;
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) return std::unexpected(hvlib::platform::os_error(errno));
        return fd;
    };
}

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

std::string check_hash_of(const std::string& path) {
    return hvlib::hash::file_check_hash(path).value();
}

TEST(Uploader, SendsTheStreamCompressionOfEveryFile) {
    const ScratchFolder folder;
    // Around a frame of output, the compressor's block and the read block.
    const std::vector<std::size_t> sizes = {
        0, 1, 4096, 8191, 8192, 8193, 100000, (128 << 10) + 1, 256 << 10, (256 << 10) + 1, (1 << 20) + 3};
    auto uploader = Uploader::create();
    ASSERT_TRUE(uploader) << uploader.error().detail;
    for (const bool random : {false, true}) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(std::to_string(size) + (random ? " random bytes" : " text"));
            const std::string path = folder / "file";
            const std::string contents =
                random ? hvtransfer::random_contents(size) : hvtransfer::sample_contents(size);
            write_file(path, contents);
            int opens = 0;
            MemoryStream out;

            auto sent = uploader->upload(out, opener_of(path, opens), path, check_hash_of(path), "test",
                                         changed_text, std::nullopt);

            ASSERT_TRUE(sent) << sent.error().detail;
            EXPECT_GE(sent->get(), 0);
            EXPECT_TRUE(out.output() == upload_of(contents, 0x00))
                << "other bytes than the stream compression";
            // A file that comes in one read is read once; a larger one again
            // for its recheck.
            EXPECT_EQ(opens, size <= (256 << 10) ? 1 : 2);
        }
    }
}

struct ChangeCase {
    const char* name;
    std::size_t size;
    // What happens to the file: before the upload (after it was hashed), or
    // between the body and the recheck (on the second open).
    bool before_upload;
};

class UploaderChange : public ::testing::TestWithParam<ChangeCase> {};

// A file edited, or replaced by another one as an editor saves, after it was
// hashed: 0x01 goes out and the upload fails with the caller's text.
TEST_P(UploaderChange, AChangedFileEndsTheUploadWithTheCallersText) {
    const ChangeCase& c = GetParam();
    const ScratchFolder folder;
    const std::string path = folder / "file";
    write_file(path, hvtransfer::sample_contents(c.size, 1));
    const std::string hashed = check_hash_of(path);
    const std::string edited = folder / "edited";
    write_file(edited, hvtransfer::sample_contents(c.size, 2));
    int opens = 0;
    const FileOpener plain = opener_of(path, opens);
    const FileOpener open = [&]() -> hvlib::Result<UniqueFd> {
        if (opens == (c.before_upload ? 0 : 1)) std::filesystem::rename(edited, path);
        return plain();
    };
    auto uploader = Uploader::create().value();
    MemoryStream out;

    auto sent = uploader.upload(out, open, path, hashed, "test", changed_text, std::nullopt);

    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().detail, changed_text);
    ASSERT_FALSE(out.output().empty());
    // The recheck message: a frame of the one byte, then the end frame.
    MemoryStream sent_back(out.output());
    hvlib::network::MemoryChunkWriter body;
    ASSERT_TRUE(hvlib::network::recv_file(sent_back, body, hvlib::network::file_mark));
    auto recheck = hvlib::network::recv_bytes(sent_back);
    ASSERT_TRUE(recheck) << recheck.error().detail;
    EXPECT_EQ(*recheck, std::vector<std::uint8_t>{0x01});
    EXPECT_EQ(sent_back.unread(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Changes, UploaderChange,
                         ::testing::Values(ChangeCase{"small_file_edited_before_the_upload", 4096, true},
                                           ChangeCase{"large_file_edited_before_the_upload", 1 << 20, true},
                                           ChangeCase{"large_file_replaced_while_its_body_went", 1 << 20,
                                                      false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Uploader, AFileThatCannotBeOpenedSendsNothing) {
    const ScratchFolder folder;
    const std::string path = folder / "missing";
    int opens = 0;
    auto uploader = Uploader::create().value();
    MemoryStream out;

    auto sent = uploader.upload(out, opener_of(path, opens), path, "", "test", changed_text, std::nullopt);

    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().detail, "No such file or directory (os error 2)");
    EXPECT_TRUE(out.output().empty());
}

} // namespace
