// Critical sections: mutual exclusion, re-entry by the owner, TryEnter from another thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Reading and writing the counter are separate steps, so two threads inside the section at once
// could lose an increment. Four threads of 20000 rounds must give exactly 80000.
TEST(CriticalSection, ExcludesOtherThreadsAndCountsEveryIncrement) {
  CRITICAL_SECTION cs;
  InitializeCriticalSectionAndSpinCount(&cs, 100);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&cs);
        long seen = counter;
        counter = seen + 1;
        LeaveCriticalSection(&cs);
      }
    });
  }
  // All threads must be done before the section is deleted; after the joins the counter can also
  // be read without the lock.
  for (auto& t : threads) t.join();
  DeleteCriticalSection(&cs);
  EXPECT_EQ(80000, counter);
}

TEST(CriticalSection, OwnerReentersAndOthersWaitUntilTheLastLeave) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  EnterCriticalSection(&cs);

  // Probes from a new thread, because the owner's own attempt would succeed by re-entry. A
  // successful probe leaves again, so the section's state is unchanged.
  auto otherCanEnter = [&] {
    BOOL entered = FALSE;
    std::thread other([&] {
      entered = TryEnterCriticalSection(&cs);
      if (entered) LeaveCriticalSection(&cs);
    });
    other.join();
    return entered;
  };
  // The owner has entered three times by now, counting the successful TryEnter, so it takes three
  // leaves to free the section.
  EXPECT_FALSE(otherCanEnter());
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(otherCanEnter()); // still held once
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(otherCanEnter());
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, AWaitingThreadEntersWhenTheOwnerLeaves) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  volatile LONG entered = 0;
  std::thread other([&] {
    EnterCriticalSection(&cs);
    InterlockedExchange(&entered, 1);
    LeaveCriticalSection(&cs);
  });
  // Gives the other thread time to reach the section. The check below holds even if it has not
  // started yet, since this thread is still the owner.
  Sleep(50);
  EXPECT_EQ(0, entered);
  LeaveCriticalSection(&cs);
  other.join();
  EXPECT_EQ(1, entered);
  DeleteCriticalSection(&cs);
}
