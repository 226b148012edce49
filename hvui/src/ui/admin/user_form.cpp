/*
 * Checks the user windows' field texts and turns them into the values of the user request, with no
 * GTK involved. `check_user_form` stops at the first problem it finds and returns it for the
 * window to show. `user_request_values` trims every field except the passwords, then fills in only
 * the fields that the form's kind sends.
 */
#include "hvui/src/ui/admin/user_form.hpp"

#include "hvlib/src/path.hpp"
#include "hvui/src/ui/admin/group_list.hpp"

namespace hvui::ui::admin {

namespace {

std::string trimmed(const std::string& text) {
    return std::string(hvlib::path::trim_white_space(text));
}

// Turns untyped text into an absent value, so a password left blank is not sent as an empty
// string.
std::optional<std::string> unless_empty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

} // namespace

std::optional<InputProblem> check_user_form(const UserForm& form, UserFormKind kind, bool own_account) {
    if (kind != UserFormKind::OwnAccount && trimmed(form.fullname).empty())
        return InputProblem{"missing_fullname", "need_to_fill_in_fullname"};
    // The compare is on the untrimmed text, so a trailing space in only one box is a mismatch.
    // This check runs before the new-account check, so an empty password with a filled
    // confirmation reports the mismatch.
    if (form.password != form.confirm_password)
        return InputProblem{"confirm_password_error", "password_and_confirm_password_are_not_same"};
    if (kind == UserFormKind::NewUser && form.password.empty())
        return InputProblem{"missing_password", "need_to_fill_in_password"};
    // An administrator editing someone else's account may set a new password without the old one;
    // editing their own account needs it.
    const bool own = kind == UserFormKind::OwnAccount || (kind == UserFormKind::EditUser && own_account);
    if (own && !form.password.empty() && form.old_password.empty())
        return InputProblem{"missing_old_password", "need_to_fill_in_old_password"};
    if (kind != UserFormKind::OwnAccount) {
        // The own-account window never sends groups, so its group text is not checked.
        if (auto name = first_mode_like_name(parse_group_list(form.groups)))
            return InputProblem{"invalid_group_name", "group_name_cannot_begin_with_colon", *name};
    }
    return std::nullopt;
}

UserRequestValues user_request_values(const UserForm& form, UserFormKind kind) {
    UserRequestValues values;
    values.username = trimmed(form.name);
    values.email = trimmed(form.email);
    values.desc = trimmed(form.description);
    // Parsed and joined for every kind, even though the own-account case below drops the result.
    const std::string groups = join_names(parse_group_list(form.groups), ",");
    switch (kind) {
    case UserFormKind::NewUser:
        values.fullname = trimmed(form.fullname);
        // Sent as typed; `check_user_form` refuses an empty one for a new account, so it is
        // non-empty when the form was checked first.
        values.passwd = form.password;
        values.groups = groups;
        break;
    case UserFormKind::EditUser:
        values.fullname = trimmed(form.fullname);
        values.passwd = unless_empty(form.old_password);
        values.new_passwd = unless_empty(form.password);
        // For example, the names a and b become ":!a,b".
        values.groups = ":!" + groups;
        break;
    case UserFormKind::OwnAccount:
        // The full name and the groups stay absent here.
        values.passwd = unless_empty(form.old_password);
        values.new_passwd = unless_empty(form.password);
        break;
    }
    return values;
}

} // namespace hvui::ui::admin
