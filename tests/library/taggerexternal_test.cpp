// Tags through the helper program: the real selvantro_helper started from the
// build's bin folder, on files made by ffmpeg, compared with the tag library read
// in this process; killing the helper, late and malformed replies on its pipe, and
// cover scaling in "--picresize" mode.
#include "foundation/qv_utils.h"
#include "library/sv_helper.h"
#include "library/sv_helper_protocol.h"
#include "library/sv_pipes.h"
#include "library/taggerexternal.h"
#include "tag_fixtures.h"

#include "platform/ipc/ipc.h"
#include "support/test_util.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tagtest;

namespace {

// The trailing slash is part of the contract: callers append the program name directly, as in
// "%1selvantro_helper". With SELVANTRO_BIN_DIR unset the result is just "/", so the helper would
// be looked for in the root folder.
QString BinFolder()
{
    return qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/";
}

using TestUtil::PumpUntil;

// The length comes from the BSTR itself and not from a search for a terminator, so an embedded
// null character would show up in a comparison instead of cutting the text short.
QString BstrText(BSTR Text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(Text), SysStringLen(Text));
}

struct TTagRead
{
    // -99 is neither the 0 nor the -1 that the tests compare with, so a record that was never
    // filled cannot pass for a success or an expected failure.
    int32_t Result = -99;
    QStringList Texts; // artist, album, title, genre, comment, ReplayGain_T, ReplayGain_A
    uint32_t Year = 0;
    QByteArray Picture;
    // Kept apart from Picture because a nil and an empty BSTR both end up as an empty byte array
    // there.
    bool PictureNil = true;
};

// Takes the base class, so the same call runs against the helper and against the library in this
// process. On a nonzero result the record comes back with its defaults: no texts, year as the back
// end left it, PictureNil true.
TTagRead Read(TTagLibLoaderBase& BackEnd, const QString& FileName, bool NeedPicture)
{
    TTagRead r;
    BSTR pic = nullptr, artist = nullptr, album = nullptr, title = nullptr, genre = nullptr, comment = nullptr,
         gainT = nullptr, gainA = nullptr;
    r.Result = BackEnd.ReadTag(reinterpret_cast<const SvWideChar*>(FileName.utf16()),
                               NeedPicture ? SV_TAGLIB_TRUE : SV_TAGLIB_FALSE, &pic, &artist, &album, &title, &genre,
                               &comment, &r.Year, &gainT, &gainA);
    if (r.Result != 0)
        return r;
    // This order fixes the indexes of Texts. The tests slice by it: mid(0, 5) is artist to
    // comment, mid(0, 4) leaves the comment out.
    for (BSTR t : {artist, album, title, genre, comment, gainT, gainA})
        r.Texts << BstrText(t);
    r.PictureNil = pic == nullptr;
    // The picture is binary data carried in a BSTR, so its size is taken in bytes; a count of
    // 16-bit characters would halve it.
    r.Picture = QByteArray(reinterpret_cast<const char*>(pic), SysStringByteLen(pic));
    // The caller owns the returned strings. They can go now because the QString and QByteArray
    // objects above hold their own copies.
    for (BSTR t : {pic, artist, album, title, genre, comment, gainT, gainA})
        SysFreeString(t);
    return r;
}

// The return code comes first, then the four values, so one list comparison covers both. The -1
// start values make a value that the back end left alone recognisable.
QList<int32_t> Properties(TTagLibLoaderBase& BackEnd, const QString& FileName)
{
    int32_t v[4] = {-1, -1, -1, -1};
    const int32_t rc =
        BackEnd.ReadAudioProperties(reinterpret_cast<const SvWideChar*>(FileName.utf16()), &v[0], &v[1], &v[2], &v[3]);
    return {rc, v[0], v[1], v[2], v[3]};
}

// Texts needs at least five entries, in the order in which Read returns them: artist, album,
// title, genre, comment. A shorter list would be indexed out of range.
int32_t Write(TTagLibLoaderBase& BackEnd, const QString& FileName, const QStringList& Texts, uint32_t Year)
{
    // The pointers lead into the buffers of FileName and Texts, which the caller keeps alive until
    // WriteTag returns.
    auto w = [](const QString& s) { return reinterpret_cast<const SvWideChar*>(s.utf16()); };
    return BackEnd.WriteTag(w(FileName), w(Texts[0]), w(Texts[1]), w(Texts[2]), w(Texts[3]), w(Texts[4]), Year);
}

QByteArray ImageBytes(const QImage& Image, const char* Format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Image.save(&buffer, Format);
    return bytes;
}

// 200 x 100: the left half red, the right half blue.
QImage TwoColourImage()
{
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            image.setPixel(x, y, qRgb(0, 0, 255));
    return image;
}

// Files made once for the whole suite: tagged by ffmpeg, two with a cover.
class HelperTags : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. A failing ASSERT returns from here at once, so
    // InProcess can still be null afterwards.
    static void SetUpTestSuite()
    {
        Dir = new QTemporaryDir;
        const QString cover = Dir->filePath("cover.png");
        QFile f(cover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ImageBytes(TwoColourImage(), "PNG"));
        // Closed before ffmpeg runs, since buffered bytes might otherwise not have reached the
        // file it reads.
        f.close();
        // The umlauts, the ligature and the dash lie outside ASCII on purpose of the comparison: a
        // wrong text conversion on the way through the pipe would change them.
        const QStringList meta = {"artist=Ärtist Œne", "title=Tïtle – 1",   "album=Älbum",
                                  "genre=Jazz",        "comment=A comment", "date=1999"};
        for (const char* ext : {"mp3", "flac", "ogg", "m4a"})
            MakeTone(Dir->filePath(QStringLiteral("tone.%1").arg(ext)), meta);
        for (const char* ext : {"mp3", "flac"}) {
            // Input 0 is the generated tone and input 1 the PNG. The two maps take sound from the
            // first and the image from the second, "copy" keeps the PNG as it is, and attached_pic
            // marks it as a cover instead of a video track.
            QStringList args = {"-f",
                                "lavfi",
                                "-i",
                                "sine=frequency=440:duration=1",
                                "-i",
                                cover,
                                "-map",
                                "0:a",
                                "-map",
                                "1:v",
                                "-c:v",
                                "copy",
                                "-disposition:v",
                                "attached_pic"};
            for (const QString& m : meta)
                args << "-metadata" << m;
            args << Dir->filePath(QStringLiteral("cover.%1").arg(ext));
            QString error;
            ASSERT_TRUE(TestUtil::Ffmpeg(args, &error)) << error.toStdString();
        }
        InProcess = new TTagLibLoader;
        ASSERT_TRUE(InProcess->ReadTag) << "the tag library did not load";
    }
    static void TearDownTestSuite()
    {
        delete InProcess;
        // Deleting the QTemporaryDir also removes the folder with everything the tests put in it.
        delete Dir;
    }
    // Only builds a path; the file need not exist, which the tests for missing files rely on.
    static QString File(const QString& Name) { return Dir->filePath(Name); }
    // Launches the helper and waits until it answers: how long it takes to come up on a
    // busy machine is no part of what these tests check.
    static bool Started(TTagLibExternal& helper)
    {
        return TestUtil::WaitUntil([&] { return helper.Helper()->CheckProcess(); }, 30000);
    }

    static inline QTemporaryDir* Dir = nullptr;
    static inline TTagLibLoader* InProcess = nullptr;
};

} // namespace

TEST_F(HelperTags, ReadsEqualTheInProcessLibrary)
{
    TTagLibExternal helper(BinFolder());
    ASSERT_TRUE(Started(helper));
    for (const char* name : {"tone.mp3", "tone.flac", "tone.ogg", "tone.m4a", "cover.mp3", "cover.flac"}) {
        for (const bool picture : {false, true}) {
            const TTagRead viaHelper = Read(helper, File(name), picture);
            const TTagRead local = Read(*InProcess, File(name), picture);
            // Both results must be 0 before the fields are compared, since two failed reads would
            // agree in their empty defaults.
            ASSERT_EQ(viaHelper.Result, 0) << name;
            ASSERT_EQ(local.Result, 0) << name;
            EXPECT_EQ(viaHelper.Texts, local.Texts) << name;
            EXPECT_EQ(viaHelper.Year, local.Year) << name;
            EXPECT_EQ(viaHelper.Picture, local.Picture) << name << " picture " << picture;
            EXPECT_FALSE(viaHelper.PictureNil) << "a missing picture is empty, not nil";
        }
        EXPECT_EQ(Properties(helper, File(name)), Properties(*InProcess, File(name))) << name;
    }
    // ffmpeg puts an MP3's comment into a TXXX frame, which is no comment to the tag library.
    const TTagRead flac = Read(helper, File("cover.flac"), true);
    // Fixed values are checked as well, because comparing the two back ends would not notice an
    // error they share. The order is that of Texts, not that of the ffmpeg arguments.
    EXPECT_EQ(flac.Texts.mid(0, 5), QStringList({"Ärtist Œne", "Älbum", "Tïtle – 1", "Jazz", "A comment"}));
    EXPECT_EQ(flac.Year, 1999u);
    EXPECT_EQ(QImage::fromData(flac.Picture).size(), QSize(200, 100));
    const TTagRead mp3 = Read(helper, File("cover.mp3"), true);
    EXPECT_EQ(mp3.Texts.mid(0, 4), QStringList({"Ärtist Œne", "Älbum", "Tïtle – 1", "Jazz"}));
    EXPECT_EQ(QImage::fromData(mp3.Picture).size(), QSize(200, 100));

    // Failures are failures, also for the helper's write.
    EXPECT_EQ(Read(helper, File("missing.mp3"), false).Result, -1);
    // Element 0 is the return code.
    EXPECT_EQ(Properties(helper, File("missing.mp3"))[0], -1);
    EXPECT_EQ(Write(helper, File("missing.mp3"), {"a", "b", "c", "d", "e"}, 0), -1);
}

TEST_F(HelperTags, WritesThroughTheHelperReadBackInProcess)
{
    const QString file = File("write.mp3");
    // QFile::copy does not overwrite, so a leftover target has to go first. The test works on a
    // copy because other tests expect tone.mp3 with its original tags.
    QFile::remove(file);
    ASSERT_TRUE(QFile::copy(File("tone.mp3"), file));
    TTagLibExternal helper(BinFolder());
    ASSERT_TRUE(Started(helper));
    ASSERT_EQ(Write(helper, file, {"New Ärtist", "New Album", "New Title", "Rock", "c"}, 2024), 0);
    // Read without the helper, so a write that only the helper believes in would be noticed.
    const TTagRead local = Read(*InProcess, file, false);
    ASSERT_EQ(local.Result, 0);
    EXPECT_EQ(local.Texts.mid(0, 5), QStringList({"New Ärtist", "New Album", "New Title", "Rock", "c"}));
    EXPECT_EQ(local.Year, 2024u);

    if (::geteuid() != 0) { // root writes read-only files anyway
        QFile::setPermissions(file, QFile::ReadOwner);
        EXPECT_EQ(Write(helper, file, {"x", "x", "x", "x", "x"}, 1), -1);
    }
}

TEST_F(HelperTags, ReadsRecoverAfterTheHelperIsKilled)
{
    TTagLibExternal helper(BinFolder());
    ASSERT_TRUE(Started(helper));
    ASSERT_EQ(Read(helper, File("tone.mp3"), false).Result, 0);
    const TProcessHandle first = helper.Helper()->ProcessHandle();
    ASSERT_GT(first, 0);
    // The 5000 ms count from the end of the launch's wait for the helper's window; the
    // rule's clock is held here, so that a slow machine cannot move it.
    static std::atomic<int64_t> now;
    const int64_t launched = int64_t(helper.Helper()->HelperLaunched());
    ASSERT_GT(launched, 0);
    // Set before the clock is installed: the static starts at 0, which would lie before the
    // launch.
    now = launched + 1;
    // The lambda captures nothing, which works only because now has static storage.
    helper.Helper()->SetClock([] { return now.load(); });
    ASSERT_EQ(::kill(first, SIGKILL), 0);

    // Within 5000 ms of the launch nothing is restarted: requests fail.
    now = launched + 5000;
    EXPECT_EQ(Read(helper, File("tone.mp3"), false).Result, -1);
    EXPECT_EQ(helper.Helper()->ProcessHandle(), first);
    EXPECT_EQ(int64_t(helper.Helper()->HelperLaunched()), launched);

    // Later a request starts a new helper, and requests are answered once it is up.
    now = launched + 5001;
    // Declared outside the lambda so that the texts of the read that finally succeeded can be
    // compared below. Reads may fail while the new helper is coming up, hence the polling.
    TTagRead again;
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            again = Read(helper, File("tone.mp3"), false);
            return again.Result == 0;
        },
        30000));
    EXPECT_NE(helper.Helper()->ProcessHandle(), first);
    EXPECT_EQ(again.Texts, Read(*InProcess, File("tone.mp3"), false).Texts);
}

TEST_F(HelperTags, AHelperSlowerThanTheLaunchWaitIsTakenNotStartedAgain)
{
    // Held back beyond the launch's wait, as a busy machine holds a starting helper.
    const QString script = File("slow-helper.sh");
    // exec replaces the shell by the helper within the same process, so the process id stays the
    // same. The last check of this test depends on that; a plain call would leave the handle
    // pointing at the shell.
    TestUtil::WriteFile(
        script, QStringLiteral("#!/bin/sh\nsleep 2\nexec \"%1selvantro_helper\" \"$@\"\n").arg(BinFolder()).toUtf8());
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // With true as second argument the launch waits a while for the helper; TPictureClient passes
    // false and is not made to wait.
    THelperProcess helper(QStringLiteral("\"%1\" --info WNDHANDLE").arg(script), true);
    EXPECT_FALSE(helper.CheckProcess()) << "the launch's wait ends before the helper is up";
    const TProcessHandle pid = helper.ProcessHandle();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return helper.CheckProcess(); }, 30000));
    EXPECT_EQ(helper.ProcessHandle(), pid) << "the starting helper is taken once it is up";
}

TEST_F(HelperTags, ALateReplyIsNeverTakenForTheNextRequest)
{
    TTagLibExternal helper(BinFolder());
    ASSERT_TRUE(Started(helper));
    // This read is request 1 of this helper object. The forged replies below carry fixed numbers,
    // so another helper read added in between would shift them and break the test.
    ASSERT_EQ(Read(helper, File("tone.mp3"), false).Result, 0);
    const QString pipe = helper.Pipe()->PipeName();

    // A late answer to request 1 (well formed, other values) waits on the pipe when
    // request 2 begins; request 2 must still get its own answer.
    QList<QByteArray> stale;
    // Eight text fields and one picture field make up a complete answer to a tag read, so only the
    // request number gives this one away.
    for (int i = 0; i < 8; ++i)
        stale << TextFieldBytes(QStringLiteral("stale"));
    stale << QByteArray();
    ASSERT_TRUE(IpcPipeWrite(pipe, MakeHelperReply(1, stale), 1000));
    const TTagRead second = Read(helper, File("tone.flac"), false);
    ASSERT_EQ(second.Result, 0);
    EXPECT_EQ(second.Texts, Read(*InProcess, File("tone.flac"), false).Texts);

    // A malformed answer that claims to be the next request's is rejected whole.
    QList<QByteArray> eight = stale.mid(0, 8);
    // The number 3 is right for the coming read, but the picture field is lacking: eight fields
    // instead of nine.
    ASSERT_TRUE(IpcPipeWrite(pipe, MakeHelperReply(3, eight), 1000));
    EXPECT_EQ(Read(helper, File("tone.mp3"), false).Result, -1);
    // The helper's own answer to that request is then late, and the next read is not fooled by it.
    const TTagRead fourth = Read(helper, File("tone.ogg"), false);
    ASSERT_EQ(fourth.Result, 0);
    EXPECT_EQ(fourth.Texts, Read(*InProcess, File("tone.ogg"), false).Texts);
}

TEST(HelperReplies, MalformedRepliesAreRejected)
{
    auto fields = [](int n) {
        QList<QByteArray> f;
        for (int i = 0; i < n; ++i)
            f << TextFieldBytes(QString::number(i));
        return f;
    };
    const QByteArray good = MakeHelperReply(7, fields(4));
    QByteArray negative = good;
    // The reply ends with the last field: four bytes of length, then the two bytes of the single
    // character "3". The length thus fills size - 6 to size - 3. Setting its first and last byte
    // sets the sign bit whichever byte order is used.
    negative[good.size() - 6] = '\xff'; // the last field's length turns negative
    negative[good.size() - 3] = '\xff';
    QList<QByteArray> odd = fields(4);
    // Three bytes cannot be a whole number of 16-bit characters.
    odd[2] = "abc";
    const struct
    {
        const char* What;
        QByteArray Data;
        THelperReplyCheck Expected;
    } cases[] = {
        {"well formed", good, hrOk},
        {"empty", QByteArray(), hrMalformed},
        {"cut in a length", good.left(good.size() - 3), hrMalformed},
        {"cut in a field", good.left(good.size() - 1), hrMalformed},
        {"one byte too many", good + 'x', hrMalformed},
        {"negative length", negative, hrMalformed},
        {"one field short", MakeHelperReply(7, fields(3)), hrMalformed},
        {"one field too many", MakeHelperReply(7, fields(5)), hrMalformed},
        {"odd text field", MakeHelperReply(7, odd), hrMalformed},
        {"no request number", QByteArray::fromHex("00000000"), hrMalformed},
        {"another request", MakeHelperReply(6, fields(4)), hrOther},
    };
    for (const auto& c : cases) {
        QList<QByteArray> out;
        // Expects request 7 with four fields, all of them text. A sound reply with number 6 gives
        // hrOther and not hrMalformed, which lets a stale answer be told from a broken one.
        EXPECT_EQ(CheckHelperReply(c.Data, 7, 4, 4, out), c.Expected) << c.What;
    }
    QList<QByteArray> out;
    QList<QByteArray> withEmptyPicture = fields(8);
    withEmptyPicture << QByteArray();
    // Nine fields of which the first eight are text; the ninth is raw picture data and may be
    // empty. The ASSERT also guards the index 8 below.
    ASSERT_EQ(CheckHelperReply(MakeHelperReply(1, withEmptyPicture), 1, 9, 8, out), hrOk);
    EXPECT_TRUE(out[8].isEmpty());
}

namespace {

// The track-info pane's use of the picture helper, reduced to the exchange.
class TPictureClient
{
public:
    TPictureClient() : FHelper(QStringLiteral("\"%1selvantro_helper\" --picresize WNDHANDLE").arg(BinFolder()), false)
    {
        // Both callbacks capture this, so the object must stay where it is. They are set before
        // the tests first call CheckProcess, so the ready message finds them in place.
        FHelper.InitCallback = [this](THelperProcess*) { ++Ready; };
        FHelper.CopyDataCallback = [this](const TWMCopyData& m) {
            Ids << m.CopyDataStruct->dwData;
            // Copied at once, because WM_COPYDATA data is valid only while the message is being
            // handled.
            Bitmaps << QByteArray(static_cast<const char*>(m.CopyDataStruct->lpData), m.CopyDataStruct->cbData);
        };
    }
    // Returns the helper's verdict on the record: 0 when accepted, anything else when refused. The
    // bitmap is not part of it; it arrives later through CopyDataCallback, so callers must pump
    // messages to get it.
    LRESULT Send(int32_t ImageId, int Width, int Height, const QByteArray& Image)
    {
        TPicResizeRequest r{ImageId, Width, Height, Image};
        QByteArray record = MakePicResizeRecord(r);
        COPYDATASTRUCT cds{CD_SV_PICRESIZE, static_cast<DWORD>(record.size()), record.data()};
        // Stays -1 if no answer is filled in, so a missing answer does not look like acceptance.
        LRESULT result = -1;
        SendMessageTimeout(FHelper.HelperWnd(), WM_COPYDATA, FHelper.Handle(), reinterpret_cast<LPARAM>(&cds),
                           SMTO_BLOCK, 1000, &result);
        return result;
    }

    THelperProcess FHelper;
    int Ready = 0;
    QList<UINT_PTR> Ids;
    QList<QByteArray> Bitmaps;
};

} // namespace

TEST(HelperPictures, ScalesCoversIntoTheBoxAsBitmaps)
{
    TPictureClient client;
    EXPECT_FALSE(client.FHelper.CheckProcess()) << "the picture helper is not waited for";
    ASSERT_TRUE(PumpUntil([&] { return client.Ready > 0; }, 10000)) << "no WM_SV_HELPERREADY";
    ASSERT_NE(client.FHelper.HelperWnd(), 0u);
    EXPECT_TRUE(client.FHelper.CheckProcess()) << "a running helper answers its ping";

    const QImage source = TwoColourImage();
    const struct
    {
        const char* Format;
        int W, H;
        // The aspect ratio is kept, and the tighter side decides. 200 x 100 into 83 x 83 scales by
        // 0.415 to 83 x 41.5, rounded to 42; into 40 x 400 it scales by 0.2 to 40 x 20, leaving
        // most of the height unused.
        QSize Expected;
    } cases[] = {{"PNG", 83, 83, {83, 42}}, {"JPEG", 83, 83, {83, 42}}, {"PNG", 40, 400, {40, 20}}};
    // Serves as image id and as count of the bitmaps expected so far, which is why the number of
    // answers is compared with it.
    int id = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(client.Send(++id, c.W, c.H, ImageBytes(source, c.Format)), 0) << c.Format;
        ASSERT_TRUE(PumpUntil([&] { return client.Ids.size() == id; })) << c.Format;
        EXPECT_EQ(client.Ids.last(), static_cast<UINT_PTR>(id));
        ASSERT_TRUE(client.Bitmaps.last().startsWith("BM")) << "a bitmap file";
        const QImage scaled = QImage::fromData(client.Bitmaps.last(), "BMP");
        // One pixel of difference is allowed for rounding, as with the 41.5 above, but the box
        // itself must not be exceeded.
        EXPECT_LE(std::abs(scaled.width() - c.Expected.width()), 1) << c.Format;
        EXPECT_LE(std::abs(scaled.height() - c.Expected.height()), 1) << c.Format;
        EXPECT_LE(scaled.width(), c.W);
        EXPECT_LE(scaled.height(), c.H);
        // Sampled near the outer edges, at columns 2 and 80 for a width of 83, well away from the
        // middle where scaling blends red into blue. The loose colour limits leave room for JPEG
        // losses.
        const QColor left = scaled.pixelColor(2, scaled.height() / 2);
        const QColor right = scaled.pixelColor(scaled.width() - 3, scaled.height() / 2);
        EXPECT_GT(left.red(), 200) << c.Format;
        EXPECT_LT(left.blue(), 60) << c.Format;
        EXPECT_GT(right.blue(), 200) << c.Format;
        EXPECT_LT(right.red(), 60) << c.Format;
    }

    // Records that do not add up are refused; a picture that does not decode gets no answer.
    QByteArray shortRecord = MakePicResizeRecord({9, 83, 83, QByteArray("12345678")});
    // The record is now one byte shorter than the eight image bytes it was built with.
    shortRecord.chop(1);
    COPYDATASTRUCT cds{CD_SV_PICRESIZE, static_cast<DWORD>(shortRecord.size()), shortRecord.data()};
    // Starts at 0, the value for acceptance, so the check below passes only if the helper really
    // wrote a refusal.
    LRESULT result = 0;
    ASSERT_NE(SendMessageTimeout(client.FHelper.HelperWnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_BLOCK,
                                 1000, &result),
              0);
    EXPECT_NE(result, 0);
    EXPECT_NE(client.Send(10, 0, 83, ImageBytes(source, "PNG")), 0) << "an empty box";
    // Accepted with 0 because the record itself is sound; that the bytes are no image shows only
    // when they are decoded.
    EXPECT_EQ(client.Send(11, 83, 83, QByteArray("not an image")), 0);
    // Gives an unwanted answer time to arrive; without pumping, the count below could not change
    // and would prove nothing.
    TestUtil::Pump(500);
    EXPECT_EQ(client.Ids.size(), id);
}

TEST(HelperPictures, TheHelperEndsWithItsOwner)
{
    // Lives outside the block, since the process has to be looked up after the client and its
    // FHelper are destroyed.
    TProcessHandle pid = 0;
    {
        TPictureClient client;
        // Called for the launch alone; the result is not needed, as the ready message is awaited
        // next.
        client.FHelper.CheckProcess();
        ASSERT_TRUE(PumpUntil([&] { return client.Ready > 0; }, 10000));
        pid = client.FHelper.ProcessHandle();
        ASSERT_GT(pid, 0);
    }
    // The handle is given up (the process is reaped in the background): watch /proc.
    EXPECT_TRUE(PumpUntil([pid] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, 10000));
}
