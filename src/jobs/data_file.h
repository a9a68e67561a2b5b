// SPDX-License-Identifier: GPL-3.0-or-later
// The image and data Browse steps that come after the requester: loading the carrier image and
// reading the data file into AppState, with the messages the user sees when that fails.
//
// Called on the window's thread (or the CLI's main thread); never while a job is alive.
#pragma once

#include <string>

#include "jobs/app_state.h"
#include "jobs/message_sink.h"
#include "runtime/file_io.h"
#include "runtime/load_error.h"

namespace corvane {

// The image-could-not-be-loaded message with its reason on a second line; for memory that ran
// out, kMessageNoMemory. With `path`, that line names the file, says what went wrong and what to
// do next.
std::string image_load_message(LoadError reason, const std::string& path = {});

// Loads `path`; on failure shows image_load_message (naming the file) and leaves
// current_image as it was. On success the new image replaces current_image and is converted as
// apply_conversion does with `convert32`, and current_stored describes the file (its alpha and
// whether its pixels were decoded from a JPEG once included). True when current_image was
// replaced; the caller then puts the path in its field and refreshes the summary.
[[nodiscard]] bool load_carrier_image(AppState& state, const std::string& path, bool convert32,
                                      MessageSink& sink);

// The message for a data file that could not be read: null for ReadStatus::Ok.
const char* data_read_message(ReadStatus status);

// Reads the whole file at `path` as the new data_buffer and discards compressed_buffer. On any
// failure (cannot be opened or read, empty, larger than kMaxDataFileSize, out of memory) shows
// a message and keeps the previous data and compressed copy. True when the data was replaced;
// the caller then puts the path in its field. Either way the caller runs
// prepare_compressed_data next.
[[nodiscard]] bool load_data_file(AppState& state, const std::string& path, MessageSink& sink);

}  // namespace corvane
