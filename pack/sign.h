// Authenticode signatures for Windows self-extractors, made by osslsigncode with the
// certificate and key of a PKCS#12 file.
#pragma once
#include <string>

#include "base/secret.h"

namespace zup {

// The PFX password, its bytes as they are (osslsigncode takes them so): the first line of
// password_file, else the environment's ZUP_SIGN_PASSWORD; empty for none. Read straight into the
// Secret, every buffer on the way wiped. False with error when the file cannot be read ("cannot
// read the password file ...") or the password is longer than a Secret holds.
bool read_sign_password(const std::string& password_file, Secret& password, std::string& error);

// Signs file; the signed copy replaces it. The password reaches osslsigncode on its standard
// input, never on a command line that other processes can read (or, where the system has no
// such file, as password_file itself). password is wiped. The signed copy is removed should the
// run be interrupted (remove_outputs_on_interrupt). False with error, file as it was.
bool sign_file(const std::string& pfx, const std::string& password_file, Secret& password,
               const std::string& file, std::string& error);

}  // namespace zup
