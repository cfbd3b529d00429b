#include "quorl/work_demo.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "quorl/globals.h"
#include "quorl/listener.h"
#include "quorl/poller.h"

namespace quorl {
namespace {

// What one run's workers share. They run for the life of the process, so it
// is made once per run and never freed.
struct WorkerRun {
  explicit WorkerRun(std::shared_ptr<serialport::PortStream> openPort)
      : port(std::move(openPort)),
        context{*port, ctChan, queueHub, kProgramTimings, std::stop_token()} {}

  std::shared_ptr<serialport::PortStream> port;
  support::Chan<support::Bytes> ch{queueHub, 0};
  std::atomic<bool> bp{false};
  const WorkerContext context;
};

}  // namespace

void WorkDemo1() {
  if (!sp_rw)
    return;
  auto* run = new WorkerRun(sp_rw);
  std::thread(RunFR_0quorl_readonly, std::ref(run->ch), std::ref(run->bp), std::cref(run->context))
      .detach();
  std::thread(RunFR_0quorl_sendonly, std::ref(run->ch), std::ref(run->bp), std::cref(run->context))
      .detach();
}

}  // namespace quorl
