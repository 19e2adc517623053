// Where a command's password comes from: --password-file, --password-fd,
// --password-env, or else a question on the terminal.
#pragma once

#include <optional>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "platform/secret.h"

namespace otf::cli {

class PasswordSource {
  public:
    explicit PasswordSource(const Options& options) : options_(options) {}

    // The password, asked twice on a terminal when `confirm`; nothing after a
    // message (status in `failure`).
    std::optional<SecretText> obtain(bool confirm, ExitStatus& failure);
    // A new archive's password: generated when asked for, empty only when
    // asked for, and a warning when it is shorter than the rule advises.
    std::optional<SecretText> obtainNew(ExitStatus& failure);

  private:
    std::optional<SecretText> fromTerminal(bool confirm, ExitStatus& failure);
    // --generate-password: a new random one, shown once on the terminal.
    std::optional<SecretText> generated(ExitStatus& failure);
    // The password of --password-file, --password-fd or --password-env;
    // nothing with `failure` Ok when none of them was given.
    std::optional<SecretText> fromOptions(ExitStatus& failure);
    std::optional<SecretText> fromFile();
    std::optional<SecretText> fromEnvironment();

    const Options& options_;
};

}  // namespace otf::cli
