#pragma once

// A test that needs a process of its own (ALSA reads its configuration once per
// process; a JACK client finds its server through the environment) runs itself
// again in a child process of the same test program, filtered to that one test
// and with the environment it needs; the parent only checks the child's verdict:
//     if (!TestUtil::InTestChild()) { TestUtil::RunTestInChild(env); return; }
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace TestUtil {

// True in a child that RunTestInChild started.
bool InTestChild();
// In the parent: runs the current test in a child with extra added to this
// process's environment, and fails the test unless the child ran it and it passed.
// The child never starts a JACK server of its own.
void RunTestInChild(const QProcessEnvironment& extra = {});
// The same beside a fresh JACK server (test_jack.h) started with serverArgs, whose
// environment the child gets too. A server that does not start fails the test; any
// failure shows what jackd said.
void RunTestInChildWithJack(const QString& namePrefix, QProcessEnvironment extra = {},
                            const QStringList& serverArgs = {});

} // namespace TestUtil
