#pragma once

#include "hvui/src/ui/admin/input_problem.hpp"

#include <optional>
#include <string>

// What the user windows read and send, free of GTK: the new-user and
// edit-user dialogs of the administration window and the own-account window.
namespace hvui::ui::admin {

enum class UserFormKind {
    NewUser,
    EditUser,
    OwnAccount,
};

// The texts of the window's fields as they stand; the passwords are taken as
// typed, everything else is trimmed when read.
struct UserForm {
    std::string name;
    std::string fullname;
    std::string old_password;
    std::string password;
    std::string confirm_password;
    std::string email;
    std::string description;
    std::string groups;
};

// The values of the user request, absent ones sent as null.
struct UserRequestValues {
    std::string username;
    std::optional<std::string> fullname;
    std::optional<std::string> passwd;
    std::optional<std::string> new_passwd;
    std::optional<std::string> groups;
    std::optional<std::string> email;
    std::optional<std::string> desc;

    friend bool operator==(const UserRequestValues&, const UserRequestValues&) = default;
};

// The first reason not to send, in this order: an empty full name (not for
// the own account, whose full name is shown only); a confirmation that differs
// from the password; an empty password for a new account; a new password for
// one's own account without the old one; a group name that begins with ":".
// `own_account` tells whether the account is the logged-in user's.
[[nodiscard]] std::optional<InputProblem> check_user_form(const UserForm& form, UserFormKind kind,
                                                          bool own_account);

// The request as the window sends it: a new account always carries its
// password and its groups joined with ","; an edit carries each password only
// when typed and the whole group list behind ":!"; the own account never
// carries the full name or the groups.
[[nodiscard]] UserRequestValues user_request_values(const UserForm& form, UserFormKind kind);

} // namespace hvui::ui::admin
