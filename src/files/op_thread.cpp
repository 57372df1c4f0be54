#include "files/op_thread.h"

#include <pthread.h>

#include <utility>

#include "fileops/run.h"

namespace zov_desktop::files {

namespace {

struct Job {
  fileops::Root root;
  json::Value request;
  std::uint64_t operation;
  std::shared_ptr<std::atomic<bool>> cancel;
  runtime::Sender<OpResult> results;
};

void* run_job(void* arg) {
  std::unique_ptr<Job> job(static_cast<Job*>(arg));
  ::pthread_setname_np(::pthread_self(), "zov-file-op");
  OpResult result{job->operation, fileops::run(job->root, job->request, *job->cancel)};
  job->results.try_send(std::move(result));
  return nullptr;
}

}  // namespace

bool start_operation(fileops::Root root, json::Value request, std::uint64_t operation,
                     std::shared_ptr<std::atomic<bool>> cancel, runtime::Sender<OpResult> results) {
  auto job = std::make_unique<Job>(
      Job{std::move(root), std::move(request), operation, std::move(cancel), std::move(results)});
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return false;
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  ::pthread_attr_setstacksize(&attr, kOperationStackBytes);
  pthread_t thread;
  const int rc = ::pthread_create(&thread, &attr, run_job, job.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  job.release();  // the thread owns it now
  return true;
}

}  // namespace zov_desktop::files
