// Running work on the GTK main thread from worker threads.
#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace verdane {

// Runs `fn` on the main thread and waits for its result. Called on the main
// thread itself it runs at once. Never call it from the main thread while
// holding a lock a main-thread function may take.
template <typename F>
auto run_on_main(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  auto task = std::make_unique<std::packaged_task<R()>>(std::forward<F>(fn));
  std::future<R> result = task->get_future();
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::packaged_task<R()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task.release(),
      [](gpointer data) {
        std::unique_ptr<std::packaged_task<R()>> owned(static_cast<std::packaged_task<R()>*>(data));
      });
  return result.get();
}

}  // namespace verdane
