// The checks of a Windows account that a remote administrator logs in with: the password by a
// network logon, the group by direct membership, and the account the program itself runs as.
#pragma once

#include <string>

// Whether Windows accepts `password` for `login` (UTF-8; "DOMAIN\user" logs on in that domain,
// a login without a backslash in none) in a network logon (LogonUserW). False for a login or
// password holding a NUL, which Windows would read only up to it. Never raises.
bool logonUser(const std::string& login, const std::string& password);

// Whether `login` names an account that is itself a member of the local Administrators group
// (membership through another group does not count); false for an account that does not exist
// and for a login holding a NUL.
// Raises by code through throwOsError when Windows cannot tell.
bool isDirectAdministrator(const std::string& login);

// The account this process runs as (the thread's token first), as a login names it: the name
// alone when its domain is empty, this computer's, the built-in domain or the NT authority, else
// "DOMAIN\name"; the built-in Administrator's name for LocalSystem. Raises the token and account
// look-up failures.
std::string getCurrentUserName();
