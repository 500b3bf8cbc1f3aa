// A server that hangs (the pausable test server, stopped with SIGSTOP: it
// accepts connections but answers nothing) stalls only the threads that wait
// for it, and none of them for longer than the time-outs.

#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestServer.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace rdbms;
using dorvan_test::finishesOrAborts;
using dorvan_test::pausableServer;
using dorvan_test::PausedServer;
using dorvan_test::server;

namespace {

std::string hostOf(const dorvan_test::ServerParams& s) { return s.host + ":" + s.port; }

TEST(HungServer, AConnectToAHungServerStopsNoOtherThread) {
  // The healthy server first: with "spread" the first session goes to it and
  // the next one tries the hung server first.
  Config::Params settings = server().config("libkelmor.so");
  settings["Host"] = hostOf(server()) + "," + hostOf(pausableServer());
  settings["HostOrder"] = "spread";
  ASDatabase db(settings);
  ASSession healthy = db.session();
  healthy.Execute("DROP TABLE IF EXISTS hung_server_rows");
  healthy.Execute("CREATE TABLE hung_server_rows (id INT PRIMARY KEY)");

  PausedServer paused(pausableServer());
  finishesOrAborts(
      [&] {
        dorvan_test::LogCapture log(40);
        std::atomic<bool> connected{false};
        std::thread connecting([&] {
          dorvan_test::errorOf([&] { db.session(); });
          connected = true;
        });
        // The other thread is about to connect to the hung server.
        const bool started = log.waitFor("PORT=" + pausableServer().port, std::chrono::seconds(10));
        std::string error = "not run";
        if (started)
          error =
              dorvan_test::errorOf([&] { EXPECT_EQ(healthy.domain("hung_server_rows").Name(), "hung_server_rows"); });
        const bool stillConnecting = !connected;
        paused.resume();
        connecting.join();
        EXPECT_TRUE(started) << "no connect to the hung server was logged";
        EXPECT_EQ(error, "no error");
        EXPECT_TRUE(stillConnecting) << "the table was described only after the connect had ended";
      },
      [&] { paused.resume(); });
  healthy.Execute("DROP TABLE hung_server_rows");
}

} // namespace
