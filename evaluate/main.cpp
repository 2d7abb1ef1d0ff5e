// The quillmore-evaluate command: a model's IMEDS files against the
// observations', with the statistics and the audit written as tables.
#include <cstdio>
#include <new>

#include "evaluate/evaluation.hpp"
#include "evaluate/settings.hpp"
#include "imeds/series.hpp"
#include "runtime/platform.hpp"

int main(int argc, char** argv) {
  // This runs before anything is parsed or printed.
  runtime::platform::ensure_standard_streams();
  evaluate::settings options;
  std::string message;
  try {
    switch (evaluate::parse_command_line(argc, argv, options, message)) {
      case evaluate::command_line_outcome::done:
        // "done" means the command line was handled without a run; the status is 2 if standard
        // output cannot be flushed or shows an error.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
      case evaluate::command_line_outcome::usage_error:
        std::fprintf(stderr,
                     "quillmore-evaluate: %s\nRun 'quillmore-evaluate --help' for the options.\n",
                     message.c_str());
        return 2;
      case evaluate::command_line_outcome::run:
        break;
    }
    return evaluate::run_evaluation(options);
  } catch (const evaluate::evaluation_failure& failure) {
    std::fprintf(stderr, "quillmore-evaluate: %s\n", failure.message.c_str());
    // An evaluation failure carries its own exit status.
    return failure.status;
  } catch (const imeds::input_failure& failure) {
    std::fprintf(stderr, "quillmore-evaluate: %s\n", failure.what());
    // Input file failures always exit with status 2.
    return 2;
  } catch (const std::bad_alloc&) {
    std::fputs("quillmore-evaluate: out of memory\n", stderr);
    // Running out of memory exits with 1, apart from the 2 used by every other failure here.
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmore-evaluate: unexpected failure: %s\n", e.what());
    return 2;
  }
}
