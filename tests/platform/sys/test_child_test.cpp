// The test kit's child runner: the child gets the environment it is given, and the
// parent fails unless the child ran the test and it passed.
#include "support/test_child.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The failures the parent reports when the child behaves as mode says.
std::string ParentFailures(const char* mode)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("SELVANTRO_TEST_CHILD_MODE"), QString::fromLatin1(mode));
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        TestUtil::RunTestInChild(env);
    }
    std::string all;
    for (int i = 0; i < results.size(); ++i)
        all += results.GetTestPartResult(i).message();
    return all;
}

} // namespace

TEST(TestChildRunner, TheParentTakesTheChildsVerdict)
{
    if (TestUtil::InTestChild()) {
        EXPECT_EQ(qgetenv("JACK_NO_START_SERVER"), "1") << "a child must not start a JACK server";
        const QByteArray mode = qgetenv("SELVANTRO_TEST_CHILD_MODE");
        if (mode == "fail")
            ADD_FAILURE() << "failing as asked";
        else if (mode == "leave")
            std::_Exit(0); // ends well, but without running the test to its end
        return;
    }
    EXPECT_EQ(ParentFailures("pass"), "");
    EXPECT_NE(ParentFailures("fail").find("failing as asked"), std::string::npos);
    EXPECT_NE(ParentFailures("leave"), "");
}
