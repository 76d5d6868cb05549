// Test entry: a QApplication on the offscreen platform, so main-thread calls,
// message windows and widgets work as in the program. Message boxes take their
// default answer; programs started by tests inherit the same environment.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

namespace {
// A test that dies of a bad access leaves the stack of the thread it died on (the
// sanitizers print their own reports, so this is for the plain build only).
void OnFault(int sig)
{
    static const char head[] = "fatal signal, in the thread:\n";
    (void)!::write(2, head, sizeof head - 1);
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
} // namespace

int main(int argc, char** argv)
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    void* warm[1];
    backtrace(warm, 1); // loads the unwinder now, not inside the handler
    struct sigaction sa = {};
    sa.sa_handler = OnFault;
    sa.sa_flags = SA_ONSTACK;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        sigaction(sig, &sa, nullptr);
#endif
    // A test that ends in std::terminate leaves the stack that got there in its output.
    std::set_terminate([] {
        static const char head[] = "std::terminate called from:\n";
        (void)!::write(2, head, sizeof head - 1);
        void* frames[64];
        backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
        std::abort();
    });
    // Offscreen, unless a test's child asks for another platform (an X11 server of its own).
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("SELVANTRO_TEST_QPA") ? qgetenv("SELVANTRO_TEST_QPA")
                                                                                 : QByteArray("offscreen"));
    qputenv("SELVANTRO_NONINTERACTIVE", "1");
    qputenv("SELVANTRO_SOURCE_DIR", SELVANTRO_TEST_SOURCE_DIR);
    qputenv("SELVANTRO_BIN_DIR", SELVANTRO_TEST_BIN_DIR);
    qputenv("SELVANTRO_TEST_PLUGIN_DIR", SELVANTRO_TEST_PLUGIN_DIR); // the test plug-ins (support/plugins)
    QTemporaryDir runtime(QDir::tempPath() + "/selvantro-test-XXXXXX"); // created with mode 0700
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // the web panes' engine asks for it
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
