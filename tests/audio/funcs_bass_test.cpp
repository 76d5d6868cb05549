// The duration probe: files, playlist entries and URLs, and its cache hooks.

#include "audio/funcs_bass.h"
#include "audio_fixtures.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

namespace {

// A listening socket on loopback that nothing is expected to connect to.
class TQuietListener
{
public:
    TQuietListener()
    {
        FFd = TestUtil::ListenLoopback(&FPort, 4);
    }
    ~TQuietListener()
    {
        if (FFd >= 0)
            close(FFd);
    }
    int Port() const { return FPort; }
    // Whether a connection is waiting to be accepted (after giving a late one time to arrive).
    bool Knocked() const
    {
        pollfd p{FFd, POLLIN, 0};
        return poll(&p, 1, 300) > 0;
    }

private:
    int FFd = -1;
    int FPort = 0;
};

class DurationProbe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetDurationCacheHooks(nullptr, [this](const QString& file, int32_t ms) { Stored[file] = ms; });
    }
    void TearDown() override { SetDurationCacheHooks(nullptr, nullptr); }
    QString Path(const QString& name) const { return FDir.filePath(name); }

    std::map<QString, int32_t> Stored;
    QTemporaryDir FDir;
};

TEST_F(DurationProbe, FilesAndEntries)
{
    QString error;
    ASSERT_TRUE(AudioFixtures::MakeTone(Path("tone.wav"), 440, 44100, 2, 66150, {}, {}, &error)) << error.toStdString();
    ASSERT_TRUE(AudioFixtures::MakeTone(Path("tone.flac"), 440, 48000, 1, 96000, {"-c:a", "flac"}, {}, &error))
        << error.toStdString();
    QFile junk(Path("junk.mp3"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    TQuietListener server;
    ASSERT_GT(server.Port(), 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1/live").arg(server.Port());

    struct
    {
        QString Entry;
        int32_t Ms;
        bool Cached; // whether the store hook gets it
    } cases[] = {
        {Path("tone.wav"), 1500, true},
        {Path("tone.flac"), 2000, true},
        {"pause #45", 45000, true},
        {"Pause #45", 45000, true},
        {url, 0, true},
        {url + " #30", 30000, true},
        {url + " 2", 120000, true},
        {"https://127.0.0.1:1/x.mp3", 0, true},
        // Nothing was learnt from these: a later call tries again rather than reading a cached 0.
        {Path("missing.mp3"), 0, false},
        {Path("junk.mp3"), 0, false},
        {Path(""), 0, false},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Entry.toStdString());
        Stored.clear();
        EXPECT_EQ(GetTrackDuration(c.Entry), c.Ms);
        if (c.Cached) {
            ASSERT_EQ(Stored.count(c.Entry), 1u);
            EXPECT_EQ(Stored[c.Entry], c.Ms);
        } else {
            EXPECT_TRUE(Stored.empty());
        }
    }
    EXPECT_FALSE(server.Knocked());
}

TEST_F(DurationProbe, ACachedLengthIsTakenWithoutOpeningTheFile)
{
    QStringList asked;
    SetDurationCacheHooks(
        [&](const QString& file, int32_t& ms) {
            asked << file;
            if (!file.endsWith("known.mp3"))
                return false;
            ms = 1234;
            return true;
        },
        [this](const QString& file, int32_t ms) { Stored[file] = ms; });
    // The file does not exist: only the cache can answer.
    EXPECT_EQ(GetTrackDuration(Path("known.mp3")), 1234);
    EXPECT_TRUE(Stored.empty());
    EXPECT_EQ(GetTrackDuration("pause #3"), 3000);
    EXPECT_EQ(Stored["pause #3"], 3000);
    EXPECT_EQ(asked.size(), 2);
}

} // namespace
