/*
 * Turns each summary into one exposition text, which goes to the file, if there is one, and to the
 * snapshot that the HTTP server reads. Start publishes an empty summary before it starts the
 * server; Update then publishes again and sets when the next update is due.
 */
#include "report/metrics/metrics_output.h"

#include "report/prometheus/exposition.h"
#include "report/prometheus/metrics_file.h"

namespace report {

std::unique_ptr<MetricsOutput> MetricsOutput::Start(const MetricsTargets& targets, std::FILE* err,
                                                    support::Error* error) {
  std::unique_ptr<MetricsOutput> output(new MetricsOutput(targets, err));
  if (support::Error failed = output->Publish(Summary{})) {
    *error = std::move(failed);
    return nullptr;
  }
  if (targets.address) {
    // The server refers to the snapshot inside the heap object, so returning the unique_ptr does
    // not move it.
    MetricsServerStart start = MetricsServer::Start(*targets.address, output->snapshot_);
    if (start.err) {
      *error = std::move(start.err);
      return nullptr;
    }
    output->server_ = std::move(start.server);
  }
  return output;
}

void MetricsOutput::Update(const Summary& summary, Clock::time_point now) {
  // Counted from now, not from the time that was due, so a late call is not followed by a burst of
  // updates.
  next_ = now + kPeriod;
  const support::Error error = Publish(summary);
  if (error && !failing_)
    std::fprintf(err_, "quorl-report: %s\n", error.Message().c_str());
  failing_ = static_cast<bool>(error);
}

// The figures are served whether or not the file could be written: a full
// disk must not freeze the endpoint too.
support::Error MetricsOutput::Publish(const Summary& summary) {
  std::string text = ExpositionText(figures_.Families(summary));
  support::Error error = file_ ? WriteMetricsFile(*file_, text) : support::Error();
  // The move gives the text away, so the file is written first.
  snapshot_.Publish(std::move(text));
  return error;
}

}  // namespace report
