// A note in rich text (the notepad's files and the notes of playlist items): what the
// reader takes, the writer writes, and reading that back gives the same text again.
#include "fuzz_common.h"
#include "mainwindow/rtf_subset.h"

#include <QTextDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    fuzz::InitQt();
    QTextDocument doc;
    ReadRtf(fuzz::Bytes(AData, ASize), &doc);
    const QByteArray written = WriteRtf(&doc);
    FUZZ_CHECK(IsRtf(written), QString::fromLatin1(written.left(80)));
    QTextDocument back;
    ReadRtf(written, &back);
    const auto shown = [](const QTextDocument& ADoc) {
        return ADoc.toPlainText().left(200).replace(QLatin1Char('\n'), QLatin1String("\\n")) +
               QStringLiteral(" (%1 blocks)").arg(ADoc.blockCount());
    };
    FUZZ_CHECK(back.toPlainText() == doc.toPlainText(), shown(doc) + " | " + shown(back));
    const QByteArray again = WriteRtf(&back);
    FUZZ_CHECK(again == written, QString::fromLatin1(written.left(300)) + "\n---\n" + QString::fromLatin1(again.left(300)));
    return 0;
}
