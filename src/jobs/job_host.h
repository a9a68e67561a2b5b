// SPDX-License-Identifier: GPL-3.0-or-later
// What a job may ask of the front end that runs it (the window, the CLI, or a test).
//
// Jobs run on a worker thread; an implementation that owns widgets must marshal each call to
// its GUI thread. show_message (from MessageSink) returns only once the user has dismissed the
// message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "jobs/job_settings.h"
#include "jobs/message_sink.h"

namespace corvane {

// Takes a decode's result in place of the output file (the CLI's standard output, or memory for
// a check after encoding).
class DecodedDataSink {
  public:
    virtual ~DecodedDataSink() = default;
    // The whole result, in one call on the job's thread. False when it could not be delivered,
    // after the sink has told the user why and what it left behind; the job then fails.
    [[nodiscard]] virtual bool deliver(const uint8_t* data, size_t size) = 0;
};

class JobHost : public MessageSink {
  public:
    // The settings as the controls hold them now.
    virtual JobSettings read_settings() = 0;
    // Status bar field 0.
    virtual void set_status_text(const std::string& text) = 0;
    // Status bar field 1, 0 to 100.
    virtual void set_progress_bar(int64_t percent) = 0;
    // The whole tab control: disabled while a job runs.
    virtual void set_controls_enabled(bool enabled) = 0;
    // Where decode puts its result: none (the default) writes settings.output_path all or
    // nothing.
    virtual DecodedDataSink* decoded_data_sink() { return nullptr; }
    // Decode's result has gone out whole, file or sink, with `bytes` bytes (a partial result
    // included); the one place its size is known when the output is a device or FIFO.
    virtual void data_written(int64_t /*bytes*/) {}
};

}  // namespace corvane
