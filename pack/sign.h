// Authenticode signatures for Windows self-extractors, made by osslsigncode with the
// certificate and key of a PKCS#12 file.
#pragma once
#include <string>

namespace zup {

// The PFX password: the first line of password_file, else the environment's ZUP_SIGN_PASSWORD;
// empty for none. False with error ("cannot read the password file ...") when the file cannot be
// read.
bool read_sign_password(const std::string& password_file, std::string& password, std::string& error);

// Signs file; the signed copy replaces it. The password reaches osslsigncode on its standard
// input, never on a command line that other processes can read (or, where the system has no
// such file, as password_file itself). password is wiped. The signed copy is removed should the
// run be interrupted (remove_outputs_on_interrupt). False with error, file as it was.
bool sign_file(const std::string& pfx, const std::string& password_file, std::string& password,
               const std::string& file, std::string& error);

}  // namespace zup
