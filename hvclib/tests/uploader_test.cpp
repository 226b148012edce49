// The uploads of one command share a compressor and read each file once: every
// body still leaves as the stream compression of the file, and the recheck
// byte still says whether the file changed since it was hashed, also when it
// changed while its body was on its way.
#include "hvclib/src/upload.hpp"
#include "hvclib/src/zstd_stream.hpp"
#include "hvclib/tests/transfer_support.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/system.hpp"
#include "testsupport/content.hpp"
#include "testsupport/stream_codec.hpp"
#include "testsupport/wire.hpp"
#include "testsupport/workspace_item.hpp"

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
    ScratchFolder outside; // beside the workspace
    WorkspaceBounds bounds =
        WorkspaceBounds::make(hvtest::workspace_item(root.str(), "//depot/ --> ./")).value();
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

// Hands what is written on to a memory stream, and before each write tells
// `before_write` how many bytes of file bodies have been written with it:
// a file larger than the uploader gathers is still being read while its body
// goes.
class WatchedStream final : public hvlib::platform::ByteStream {
  public:
    explicit WatchedStream(std::function<void(std::size_t body_bytes)> before_write)
        : m_before_write(std::move(before_write)) {}

    hvlib::Result<void> read_exact(std::span<std::uint8_t> buffer) override {
        return m_out.read_exact(buffer);
    }
    hvlib::Result<void> write_all(std::span<const std::uint8_t> bytes) override {
        count_body(bytes);
        m_before_write(m_body);
        return m_out.write_all(bytes);
    }

    [[nodiscard]] const std::vector<std::uint8_t>& output() const { return m_out.output(); }

  private:
    // Walks the frames: a header of the mark, the end flag and the length,
    // then as many bytes (an end frame has the total after them).
    void count_body(std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t byte : bytes) {
            if (m_header.size() < hvlib::network::frame_header_size) {
                m_header.push_back(byte);
                if (m_header.size() < hvlib::network::frame_header_size) continue;
                m_left = 0;
                for (std::size_t i = 2; i < hvlib::network::frame_header_size; ++i)
                    m_left = m_left << 8 | m_header[i];
                if (m_header[1] != 0) m_left += 8;
                if (m_left == 0) m_header.clear();
                continue;
            }
            if (m_header[0] == hvlib::network::file_mark && m_header[1] == 0) ++m_body;
            if (--m_left == 0) m_header.clear();
        }
    }

    std::function<void(std::size_t)> m_before_write;
    MemoryStream m_out;
    std::vector<std::uint8_t> m_header;
    std::uint64_t m_left = 0;
    std::size_t m_body = 0;
};

// The zstd bytes a body of `plain` has made before its reader came to the
// end of the file: the end of a frame, where a last part smaller than the
// compressor's block comes out, is not among them.
std::size_t compressed_before_the_end(std::string_view plain) {
    hvtest::content::StreamCompressor compressor;
    std::size_t made = 0;
    for (std::size_t at = 0; at < plain.size(); at += 8192)
        compressor.add(hvtest::bytes_of(plain.substr(at, 8192)),
                       [&made](std::span<const std::uint8_t> bytes) { made += bytes.size(); });
    return made;
}

enum class When { BeforeTheUpload, WhileTheBodyGoes };
enum class Change {
    Edit,
    Replace,
    Delete,
    // Changed in place where the body has not read yet, and put back once it
    // has: only the bytes the body read tell.
    EditAndPutBack,
    // Cut short where the body has not read yet, as an editor that writes the
    // same bytes anew truncates first, and written whole again once the body
    // met the cut.
    CutShortAndPutBack,
    // The file's folder renamed away with the file, another folder with
    // another file of that name put in its place.
    SwapFolder,
    // The file's folder moved out of the workspace with it, and a link to its
    // new place left at its name: the name still leads to the very file.
    MoveFolderOut,
};

struct ChangeCase {
    const char* name;
    std::size_t size;
    When when;
    Change change;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class UploaderChange : public UploaderTest, public ::testing::WithParamInterface<ChangeCase> {};

constexpr std::size_t block = hvclib::zstd::read_block;

// A file written over in place, replaced by another one as an editor saves,
// deleted, changed behind the body and put back, cut short and written again,
// or its folder swapped for another, after it was hashed: before its upload
// began, or once its body had begun to go. The body's own bytes and a second
// look at the file and its folder once the body went tell: 0x01 goes out and
// the upload fails with the caller's text.
TEST_P(UploaderChange, AChangedFileEndsTheUploadWithTheCallersText) {
    const ChangeCase& c = GetParam();
    const std::string path = local("sub/file");
    const std::string contents = hvtransfer::random_contents(c.size, 1);
    write_file(path, contents);
    const hvlib::hash::FileDigests hashed = digests_of(path);
    const std::string other = hvtransfer::random_contents(c.size, 2);
    // Where an edit made behind the body lies, well past the body's first
    // read, and where a cut leaves the file: past its first read, inside a
    // block of the compressor, so that the body's last part comes out only
    // once its reader met the cut. Each is put back once the body holds more
    // than the file up to it could make: its reader is past the edit, or has
    // met the cut.
    const std::size_t edit_at = c.size / 2;
    const std::size_t cut_at = block + block / 2 - 4096;
    std::string as_read = contents;
    if (c.change == Change::EditAndPutBack) as_read.replace(edit_at, block, other.substr(edit_at, block));
    const std::size_t put_back_after = compressed_before_the_end(
        std::string_view(as_read).substr(0, c.change == Change::EditAndPutBack ? edit_at + block : cut_at));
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
        case Change::EditAndPutBack:
            hvtransfer::write_at(path, edit_at, other.substr(edit_at, block));
            break;
        case Change::CutShortAndPutBack:
            std::filesystem::resize_file(path, cut_at);
            break;
        case Change::SwapFolder:
            std::filesystem::rename(local("sub"), local("sub.old"));
            write_file(path, other);
            break;
        case Change::MoveFolderOut:
            std::filesystem::rename(local("sub"), outside / "sub");
            std::filesystem::create_directory_symlink(outside / "sub", local("sub"));
            break;
        }
    };
    const bool puts_back = c.change == Change::EditAndPutBack || c.change == Change::CutShortAndPutBack;
    bool changed = false;
    bool put_back = false;
    WatchedStream out([&](std::size_t body_bytes) {
        if (c.when == When::WhileTheBodyGoes && !changed) {
            change();
            changed = true;
        } else if (puts_back && changed && !put_back && body_bytes > put_back_after) {
            write_file(path, contents);
            put_back = true;
        }
    });
    auto uploader = uploader_on(out);
    if (c.when == When::BeforeTheUpload) {
        change();
        changed = true;
    }

    auto sent = uploader.upload(path, hashed);
    ASSERT_TRUE(changed) << "the body never reached the stream while it went";
    ASSERT_EQ(put_back, puts_back) << "the file was not put back while the body went";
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
    if (puts_back) {
        // The file holds its hashed bytes again; what went did not.
        ASSERT_EQ(hvtransfer::read_file(path), contents);
        const std::string went = hvtest::content::zstd_decompress(body.bytes()).value();
        EXPECT_NE(went, contents) << "the change never reached the body";
        if (c.change == Change::CutShortAndPutBack) {
            EXPECT_EQ(went.size(), cut_at);
        }
    }
}

constexpr std::size_t one_read = std::size_t{250} << 10;
constexpr std::size_t many_reads = std::size_t{1} << 20;
constexpr std::size_t large = std::size_t{8} << 20;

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
                   Change::Delete},
        ChangeCase{"large_body_changed_and_put_back", large, When::WhileTheBodyGoes, Change::EditAndPutBack},
        ChangeCase{"short_body_written_again", many_reads, When::WhileTheBodyGoes,
                   Change::CutShortAndPutBack},
        ChangeCase{"one_read_folder_swapped_while_its_body_goes", one_read, When::WhileTheBodyGoes,
                   Change::SwapFolder},
        ChangeCase{"large_file_folder_swapped_while_its_body_goes", many_reads, When::WhileTheBodyGoes,
                   Change::SwapFolder},
        ChangeCase{"folder_swapped_before_the_upload", 4096, When::BeforeTheUpload, Change::SwapFolder},
        ChangeCase{"one_read_folder_moved_out_while_its_body_goes", one_read, When::WhileTheBodyGoes,
                   Change::MoveFolderOut},
        ChangeCase{"large_file_folder_moved_out_while_its_body_goes", many_reads, When::WhileTheBodyGoes,
                   Change::MoveFolderOut}),
    [](const auto& test) { return std::string(test.param.name); });

// A file that is not sent is still looked at through its folder before the
// caller makes it read-only. The same file, opened in its folder, is no
// longer named once that folder was renamed away and another holding a file
// of the same name put in its place, or once the folder, or a folder above
// it, left the workspace or moved with a link put at its old name, though
// the name still leads to the very file; a folder link that was there from
// the start still names it.
TEST_F(UploaderTest, AFileIsStillNamedOnlyThroughTheFolderItWasOpenedIn) {
    struct Move {
        const char* name;
        std::string folder;                     // the file's
        std::string moved;                      // the folder moved
        enum class To { Away, Out, Inside } to; // away: another folder put at its name; else a link
    };
    using To = Move::To;
    for (const Move& m : {Move{"swapped", "s/sub", "s/sub", To::Away}, Move{"out", "a/sub", "a/sub", To::Out},
                          Move{"folder_above_out", "b/sub", "b", To::Out},
                          Move{"inside_behind_a_link", "c/sub", "c/sub", To::Inside}}) {
        SCOPED_TRACE(m.name);
        const std::string path = local(m.folder + "/known");
        write_file(path, "known");
        MemoryStream out;
        auto uploader = uploader_on(out);
        auto opened = uploader.open(path);
        ASSERT_TRUE(opened.has_value()) << opened.error().detail;
        ASSERT_TRUE(uploader.still_named(path, *opened));

        const std::string to = m.to == To::Out ? outside / m.name : local(std::string(m.name) + ".moved");
        std::filesystem::rename(local(m.moved), to);
        if (m.to == To::Away) {
            write_file(path, "known");
        } else {
            std::filesystem::create_directory_symlink(to, local(m.moved));
        }

        EXPECT_EQ(hvtransfer::read_file(path), "known");
        EXPECT_FALSE(uploader.still_named(path, *opened));
        EXPECT_TRUE(out.output().empty());
    }
    std::filesystem::create_directory(local("real"));
    std::filesystem::create_directory_symlink(local("real"), local("alias"));
    write_file(local("real/known"), "known");
    MemoryStream out;
    auto uploader = uploader_on(out);
    auto opened = uploader.open(local("alias/known"));
    ASSERT_TRUE(opened.has_value()) << opened.error().detail;
    EXPECT_TRUE(uploader.still_named(local("alias/known"), *opened));
}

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
