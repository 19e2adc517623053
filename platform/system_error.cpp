#include "platform/system_error.h"

namespace otf {
namespace {

thread_local int lastError = 0;

}  // namespace

void keepSystemErrorCode(int code) {
    if (code != 0) lastError = code;
}

int lastSystemError() { return lastError; }

void clearSystemError() { lastError = 0; }

}  // namespace otf
