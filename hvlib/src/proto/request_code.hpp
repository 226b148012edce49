#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace hvlib::proto {

// The first byte of every request message.
inline constexpr std::uint8_t kRequestMark = 0x03;

// The second header byte of a request: which command the server is to run.
// 0x12, 0x13, 0x1d and 0x28 are never sent.
enum class CommandCode : std::uint8_t {
    AddFiles = 0x01,
    NewPending = 0x02,
    UpdateDescription = 0x03,
    DeletePending = 0x04,
    ListChangeIds = 0x05,
    QueryChanges = 0x06,
    GetChangeFiles = 0x07,
    DeleteFiles = 0x08,
    EditFiles = 0x09,
    ErasePaths = 0x0a,
    FindFiles = 0x0b,
    AddGroup = 0x0c,
    DeleteGroup = 0x0d,
    EditGroup = 0x0e,
    GetGroup = 0x0f,
    ListGroups = 0x10,
    GetFileHistory = 0x11,
    LockFiles = 0x14,
    Login = 0x15,
    Logout = 0x16,
    ListArcPaths = 0x17,
    MoveToPending = 0x18,
    QueryPendingLists = 0x19,
    AddPrivilege = 0x1a,
    DeletePrivilege = 0x1b,
    EditPrivilege = 0x1c,
    ListPrivileges = 0x1e,
    RevertFiles = 0x1f,
    ShelveFiles = 0x20,
    ListShelved = 0x21,
    UnshelveFiles = 0x22,
    GetShelvedFiles = 0x23,
    GetStatus = 0x24,
    SubmitFiles = 0x25,
    SyncFiles = 0x26,
    UnlockFiles = 0x27,
    AddUser = 0x29,
    DeleteUser = 0x2a,
    EditUser = 0x2b,
    GetUser = 0x2c,
    ListUsers = 0x2d,
    NewWorkspace = 0x2e,
    DeleteWorkspace = 0x2f,
    EditWorkspace = 0x30,
    GetWorkspace = 0x31,
    ListWorkspaces = 0x32,
};

// Every code the client sends, in ascending order.
inline constexpr std::array<CommandCode, 46> kAllCommandCodes = {
    CommandCode::AddFiles,
    CommandCode::NewPending,
    CommandCode::UpdateDescription,
    CommandCode::DeletePending,
    CommandCode::ListChangeIds,
    CommandCode::QueryChanges,
    CommandCode::GetChangeFiles,
    CommandCode::DeleteFiles,
    CommandCode::EditFiles,
    CommandCode::ErasePaths,
    CommandCode::FindFiles,
    CommandCode::AddGroup,
    CommandCode::DeleteGroup,
    CommandCode::EditGroup,
    CommandCode::GetGroup,
    CommandCode::ListGroups,
    CommandCode::GetFileHistory,
    CommandCode::LockFiles,
    CommandCode::Login,
    CommandCode::Logout,
    CommandCode::ListArcPaths,
    CommandCode::MoveToPending,
    CommandCode::QueryPendingLists,
    CommandCode::AddPrivilege,
    CommandCode::DeletePrivilege,
    CommandCode::EditPrivilege,
    CommandCode::ListPrivileges,
    CommandCode::RevertFiles,
    CommandCode::ShelveFiles,
    CommandCode::ListShelved,
    CommandCode::UnshelveFiles,
    CommandCode::GetShelvedFiles,
    CommandCode::GetStatus,
    CommandCode::SubmitFiles,
    CommandCode::SyncFiles,
    CommandCode::UnlockFiles,
    CommandCode::AddUser,
    CommandCode::DeleteUser,
    CommandCode::EditUser,
    CommandCode::GetUser,
    CommandCode::ListUsers,
    CommandCode::NewWorkspace,
    CommandCode::DeleteWorkspace,
    CommandCode::EditWorkspace,
    CommandCode::GetWorkspace,
    CommandCode::ListWorkspaces,
};

// The two header bytes in front of a request's JSON text: 0x03 and the code.
[[nodiscard]] constexpr std::array<std::uint8_t, 2> request_header(CommandCode code) {
    return {kRequestMark, static_cast<std::uint8_t>(code)};
}

// The whole payload of a request message: the header bytes followed by the
// record's JSON text, in one buffer, ready to be framed and sent.
[[nodiscard]] std::vector<std::uint8_t> request_payload(CommandCode code, std::string_view json);

} // namespace hvlib::proto
