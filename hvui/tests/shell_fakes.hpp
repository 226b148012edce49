/*
 * Records what the shell asks of the tree panel, the tabs, the desktop and the log file, so a test
 * can compare those requests with what a click or a key should cause. Each recording type adds a
 * string or a value per call to a public vector that the test reads afterwards. The notebook
 * builds and drops tabs, so their history lives in a TabLog shared through a shared_ptr; the
 * builder from recording_tabs hands that same log to every tab it makes. The in-memory log file is
 * likewise shared between the opener from memory_log_file and every writer it opens, and a mutex
 * guards its text and its list of openings.
 */
#pragma once

#include "hvui/src/app/logging.hpp"
#include "hvui/src/app/shell_parts.hpp"
#include "hvui/src/desktop.hpp"
#include "hvui/src/ui/tabs/tab_page.hpp"
#include "hvui/src/ui/treeview/tree_panel.hpp"

#include <cstdint>
#include <filesystem>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Stand-ins for the main window's parts that record what the shell asked of
// them, so a test can tell what a click or a key did.
namespace hvui::test {

// Each action call appends its own name to calls, in call order. The two show_in_* calls also
// append the path after a space, so show_in_arc("//a") records "show_in_arc //a".
class RecordingTreePanel final : public ui::treeview::TreePanel {
  public:
    Gtk::Widget& root() override { return m_root; }
    void refresh_current_tree() override { calls.push_back("refresh_current_tree"); }
    // Hands back whatever the test has put into selection, so a test picks the selection the shell
    // will act on.
    std::vector<std::string> selected_paths() override { return selection; }
    void open_selected_in_folder() override { calls.push_back("open_selected_in_folder"); }
    void copy_selected_paths() override { calls.push_back("copy_selected_paths"); }
    void add_selected() override { calls.push_back("add_selected"); }
    void edit_selected() override { calls.push_back("edit_selected"); }
    void delete_selected() override { calls.push_back("delete_selected"); }
    void submit_selected() override { calls.push_back("submit_selected"); }
    void sync_latest_selected() override { calls.push_back("sync_latest_selected"); }
    void show_in_arc(const std::string& path) override { calls.push_back("show_in_arc " + path); }
    void show_in_workspace(const std::string& path) override { calls.push_back("show_in_workspace " + path); }

    std::vector<std::string> selection;
    std::vector<std::string> calls;
    // Starts empty, and no member in this file sets it; a test that builds the panel itself can
    // store the context it was given here.
    std::optional<ui::treeview::TreePanelContext> context;

  private:
    // The widget root() returns, so the shell has something to pack; it has no children.
    Gtk::Box m_root{Gtk::ORIENTATION_VERTICAL, 0};
};

// What happened to the tabs, kept by the test across the tab objects that the
// notebook builds and drops.
struct TabLog {
    std::vector<std::string> refreshed;       // tab names, in order
    std::vector<std::string> built;           // tab names, in order
    std::vector<std::string> history_paths;   // paths given to history tabs
    // While this holds a message, every refresh fails with it; a refresh is still added to
    // refreshed before it fails.
    std::optional<std::string> refresh_error; // the next refreshes fail with it
    // Goes up in each RecordingTab constructor and down in each destructor, so it counts tabs not
    // yet destroyed.
    int alive = 0;                            // tab objects that exist
};

class RecordingTab final : public ui::tabs::TabPage {
  public:
    // Takes its name from tab_name(kind) and records it in built, so the test sees the tab kinds
    // in the order the notebook asked for them.
    RecordingTab(ui::tabs::TabKind kind, std::shared_ptr<TabLog> log)
        : m_name(ui::tabs::tab_name(kind)), m_log(std::move(log)), m_label(m_name + " page") {
        ++m_log->alive;
        m_log->built.push_back(m_name);
        m_root.add(m_label);
    }
    ~RecordingTab() override { --m_log->alive; }

    Gtk::Widget& root() override { return m_root; }
    // Records the tab name before it checks refresh_error, so failing refreshes are counted too.
    hvlib::Result<void> refresh() override {
        m_log->refreshed.push_back(m_name);
        if (m_log->refresh_error) return hvlib::fail(*m_log->refresh_error);
        return {};
    }
    void set_history_path(const std::string& path) override { m_log->history_paths.push_back(path); }

  private:
    std::string m_name;
    std::shared_ptr<TabLog> m_log;
    Gtk::Box m_root{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::Label m_label;
};

// The builder ignores the login and the sender. Its lambda holds its own copy of the shared_ptr,
// so every tab it makes writes to the one log, which outlives them all.
inline ui::tabs::TabBuilder recording_tabs(std::shared_ptr<TabLog> log) {
    return [log](ui::tabs::TabKind kind, const LoginInfo&, const app::AppSender&) {
        return std::make_unique<RecordingTab>(kind, log);
    };
}

class RecordingDesktop final : public desktop::Desktop {
  public:
    void open_uri(const std::string& uri) override { opened.push_back(uri); }
    // emplace_back builds a std::string from the string_view, so the stored path does not depend
    // on the caller's buffer.
    void show_in_file_manager(std::string_view path) override { shown.emplace_back(path); }

    std::vector<std::string> opened;
    std::vector<std::string> shown;
};

// A log file kept in memory; it remembers where and with which size limit it
// was opened.
struct MemoryLogFile {
    struct Opened {
        std::filesystem::path file;
        std::uint64_t limit = 0;
        // Defaulted equality lets a test compare the whole opened list with an expected vector in
        // one check.
        friend bool operator==(const Opened&, const Opened&) = default;
    };

    // Guards text and opened: writers append under it, openings push under it, and contents()
    // copies the text under it.
    std::mutex mutex;
    std::string text;
    std::vector<Opened> opened;

    std::string contents() {
        std::lock_guard lock(mutex);
        return text;
    }
};

// Each call of the returned opener records the path and size limit, then returns a new Writer on
// the same MemoryLogFile. Every file opened this way therefore writes into one shared text. The
// limit is only recorded and never applied to writes.
inline app::OpenLogFile memory_log_file(std::shared_ptr<MemoryLogFile> file) {
    class Writer final : public app::LogFileWriter {
      public:
        explicit Writer(std::shared_ptr<MemoryLogFile> f) : m_file(std::move(f)) {}
        hvlib::Result<void> write(std::string_view bytes) override {
            std::lock_guard lock(m_file->mutex);
            m_file->text.append(bytes);
            return {};
        }

      private:
        std::shared_ptr<MemoryLogFile> m_file;
    };
    return [file](const std::filesystem::path& path,
                  std::uint64_t limit) -> hvlib::Result<std::unique_ptr<app::LogFileWriter>> {
        {
            // The inner block releases the lock before the writer is made, so the lock covers only
            // the push.
            std::lock_guard lock(file->mutex);
            file->opened.push_back({path, limit});
        }
        return std::make_unique<Writer>(file);
    };
}

} // namespace hvui::test
