// The connection wizard and its hosting lookup.
#include "broadcast/frm_encoderwizard.h"

#include "broadcast/frm_encoderedit.h"
#include "foundation/qv_castserver.h"
#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "platform/net/net_http.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/sys/sys_thread.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <mutex>

namespace {

// Turns a few answers about a broadcast server into the server text and login held by the encoder
// editor. Opening it runs the other way first: Preselect takes the editor's current text apart and
// fills the pages, then Next walks them and composes the text again, so both must agree on the
// format. For the hosting service, a worker thread fetches a host list, asks the hosts in turn
// about the account and queues its result to the main thread, where LookupDone fills the editor.
// The service settings are shared between threads under one lock, and CloudInProgress keeps the
// dialog open while a lookup runs.
std::mutex gServiceLock;
// Returns a reference to shared data, so the caller must hold gServiceLock for as long as it uses
// it.
TCloudService& Service()
{
    static TCloudService s{QStringLiteral("https://cloud.selvantro.net/cloudsrv"), QStringLiteral("cloud.selvantro.net"),
                           443, 15000};
    return s;
}

// Both timeouts apply to a single request. A lookup makes several requests in a row, so it can
// last far longer than ATimeoutMs.
TNetHttpOptions CloudOptions(int ATimeoutMs)
{
    TNetHttpOptions o;
    o.ConnectTimeoutMs = ATimeoutMs;
    o.ReadTimeoutMs = ATimeoutMs;
    o.UserAgent = QStringLiteral("Selvantro/player");
    o.HttpsOnly = true;
    o.FollowRedirects = false; // followed below, only to https under the service's domain
    // 1 << 20 is 1,048,576 bytes, the cap on one answer's size.
    o.MaxBytes = 1 << 20;
    return o;
}

// The dot in front of the domain matters: with "example.com", the host "a.example.com" passes but
// "badexample.com" does not. Both sides are lowered first, so case makes no difference.
bool UnderDomain(const QUrl& AUrl, const QString& ADomain)
{
    const QString host = AUrl.host().toLower();
    const QString domain = ADomain.toLower();
    return AUrl.scheme() == QLatin1String("https") && (host == domain || host.endsWith(u'.' + domain));
}

// A GET that follows redirects only to https addresses under the service's domain.
TNetHttpResult CloudGet(QUrl AUrl, const TCloudService& AService)
{
    // Five requests at most, so an answer must come after no more than four redirects. This also
    // ends a redirect loop.
    for (int hop = 0; hop < 5; ++hop) {
        TNetHttpResult r = NetHttpGet(AUrl.toString(QUrl::FullyEncoded), CloudOptions(AService.TimeoutMs));
        // Anything outside 300..399, success or failure, is final and goes back to the caller to
        // judge.
        if (r.Status < 300 || r.Status >= 400)
            return r;
        QUrl next;
        // "location:" is nine characters, hence mid(9). A relative target is resolved against the
        // address just requested, and if the header occurs twice the last one counts.
        for (const QByteArray& h : r.Headers)
            if (h.toLower().startsWith("location:"))
                next = AUrl.resolved(QUrl::fromEncoded(h.mid(9).trimmed()));
        // A redirect without a Location header leaves next invalid and ends here too. The error is
        // set on the result because the request itself went through and only its target is
        // refused.
        if (!next.isValid() || !UnderDomain(next, AService.Domain)) {
            r.Error = netErrScheme;
            return r;
        }
        AUrl = next;
    }
    // Reached when the fifth answer was still a redirect; a fresh result keeps that redirect's
    // status and body from the caller.
    TNetHttpResult r;
    r.Error = netErrConnect;
    return r;
}

} // namespace

void SetCloudService(const TCloudService& AService)
{
    std::lock_guard g(gServiceLock);
    Service() = AService;
}

// Returns a copy made under the lock, so callers can go on using it without holding the lock.
TCloudService CloudService()
{
    std::lock_guard g(gServiceLock);
    return Service();
}

bool IsCloudHostLabel(const QString& AHost)
{
    // Dots, slashes, colons and "@" are all refused, so an entry can only become one label in
    // front of the domain and cannot change the rest of the address.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9-]{1,63}$"));
    return label.match(AHost).hasMatch();
}

// Tries the hosts in list order until one returns XML. If the first host fails, the second says
// "FAIL" and the third returns an account, Res holds "ERR" and the XML text; the "FAIL" leaves no
// trace. LookupDone relies on this to choose its message.
TCloudResult RunCloudLookup(const QString& AUser, const QString& APassword)
{
    // One copy serves the whole lookup, so a SetCloudService call in the meantime cannot mix two
    // services.
    const TCloudService service = CloudService();
    TCloudResult result;
    const TNetHttpResult list = CloudGet(QUrl(service.ListUrl), service);
    if (!list.Ok()) {
        result.Err = QStringLiteral("Failed to obtain server address.");
        return result;
    }
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    // Commas and whitespace both separate entries and empty parts are dropped, so "a1, b2" gives
    // two hosts.
    const QStringList hosts = QString::fromUtf8(list.Body).split(separators, Qt::SkipEmptyParts);
    for (const QString& host : hosts) {
        // The password goes only to a host of the service itself.
        if (!IsCloudHostLabel(host))
            continue;
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(host + u'.' + service.Domain);
        // 443 is the https default and is left out of the address.
        if (service.Port != 443)
            url.setPort(service.Port);
        url.setPath(QStringLiteral("/encoderwizard"));
        // User and password are encoded before they are joined, so "a&b" travels as "a%26b" and
        // cannot start a new parameter. StrictMode takes the text as already encoded.
        url.setQuery(QStringLiteral("user=") + QString::fromLatin1(QUrl::toPercentEncoding(AUser)) +
                         QStringLiteral("&pass=") + QString::fromLatin1(QUrl::toPercentEncoding(APassword)),
                     QUrl::StrictMode);
        const TNetHttpResult r = CloudGet(url, service);
        if (!r.Ok()) {
            // A failed host does not end the search, because the account may be on a later one.
            result.Res.append(QStringLiteral("ERR"));
            continue;
        }
        const QString answer = QString::fromUtf8(r.Body).trimmed();
        if (answer != QLatin1String("FAIL") && answer.startsWith(QLatin1String("<?xml"))) {
            result.Res.append(answer);
            break;
        }
    }
    return result;
}

// Accepts any element, whatever its name, that carries host, port and password together; with
// several, the last one wins. AAccount may already be changed when the result is false, so use it
// only on true.
bool ParseCloudAnswer(const QByteArray& AXml, TCloudAccount& AAccount)
{
    QXmlStreamReader xml(AXml);
    bool found = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (a.hasAttribute(QLatin1String("host")) && a.hasAttribute(QLatin1String("port")) &&
            a.hasAttribute(QLatin1String("password"))) {
            AAccount.Host = a.value(QLatin1String("host")).toString().trimmed();
            AAccount.Port = a.value(QLatin1String("port")).toString().trimmed();
            AAccount.Password = a.value(QLatin1String("password")).toString().trimmed();
            found = true;
        }
    }
    // The document is read to its end before this test, so XML cut off after a good element is
    // still rejected.
    return found && !xml.hasError() && !AAccount.Host.isEmpty();
}

// The hosting lookup; reports to the wizard on the main thread.
class TCloudThread : public TThread
{
public:
    TCloudThread(const QString& AUser, const QString& APassword, std::function<void(const TCloudResult&)> ADone)
        : TThread(QStringLiteral("CloudLookup")), FUser(AUser), FPassword(APassword), FDone(std::move(ADone))
    {
    }
    // Waits here, not in the base class, because Execute reads FUser, FPassword and FDone, which
    // are destroyed as soon as this destructor's body ends.
    ~TCloudThread() override { TerminateAndWait(); }

protected:
    void Execute() override
    {
        const TCloudResult r = RunCloudLookup(FUser, FPassword);
        // The callback and the result are captured by value, because LookupDone deletes this
        // thread object while the queued call is still running.
        QueueToMainThread([done = FDone, r] { done(r); });
    }

private:
    const QString FUser, FPassword;
    const std::function<void(const TCloudResult&)> FDone;
};

// ---------------------------------------------------------------- the wizard

TEncoderWizardFrm::TEncoderWizardFrm(TEncoderEditFrm* ARef_E, QWidget* parent) : QDialog(parent), Ref_E(ARef_E)
{
    setObjectName(QStringLiteral("EncoderWizardFrm"));
    setWindowTitle(QStringLiteral("Connection"));
    auto* layout = new QVBoxLayout(this);
    Pages = NewNamed<QStackedWidget>(QStringLiteral("Pages"), this);
    layout->addWidget(Pages);

    // Pages get their index from the order of these calls: 0 kind, 1 server, 2 built-in, 3 Windows
    // Media method, 4 push, 5 pull, 6 hosting. Next, Prev and Go use those numbers, so a new page
    // belongs at the end unless they change too.
    auto page = [&](const char* name) {
        auto* w = NewNamed<QWidget>(QString::fromLatin1(name), Pages);
        Pages->addWidget(w);
        return w;
    };
    auto spin = [](const char* name, int lo, int hi, int value, QWidget* p) {
        auto* s = NewNamed<QSpinBox>(QString::fromLatin1(name), p);
        s->setRange(lo, hi);
        s->setValue(value);
        return s;
    };
    auto masked = [](const char* name, QWidget* p) {
        auto* e = NewNamed<QLineEdit>(QString::fromLatin1(name), p);
        e->setEchoMode(QLineEdit::Password);
        return e;
    };

    QWidget* p0 = page("tsKind");
    auto* l0 = new QVBoxLayout(p0);
    l0->addWidget(NewNamed<QLabel>(QStringLiteral("lbKind"), QStringLiteral("Choose server type:"), p0));
    rbShoutcast1 = NewNamed<QRadioButton>(QStringLiteral("rbShoutcast1"), QStringLiteral("SHOUTcast v1"), p0);
    rbShoutcast2 = NewNamed<QRadioButton>(QStringLiteral("rbShoutcast2"), QStringLiteral("SHOUTcast v2"), p0);
    rbIcecast = NewNamed<QRadioButton>(QStringLiteral("rbIcecast"), QStringLiteral("Icecast"), p0);
    rbWindowsMedia = NewNamed<QRadioButton>(QStringLiteral("rbWindowsMedia"), QStringLiteral("Windows Media Server"), p0);
    rbBuiltIn = NewNamed<QRadioButton>(QStringLiteral("rbBuiltIn"), QStringLiteral("Start built-in server "), p0);
    rbCloud = NewNamed<QRadioButton>(QStringLiteral("rbCloud"), QStringLiteral("Selvantro Cloud"), p0);
    for (QRadioButton* r : {rbShoutcast1, rbShoutcast2, rbIcecast, rbWindowsMedia, rbBuiltIn, rbCloud}) {
        l0->addWidget(r);
        // btNext is created further down, so none of these buttons may be checked before then. The
        // first check comes from Preselect.
        connect(r, &QRadioButton::toggled, this, [this] { btNext->setEnabled(true); });
    }
    l0->addStretch();

    QWidget* p1 = page("tsServer");
    auto* l1 = new QFormLayout(p1);
    Edit1 = NewNamed<QLineEdit>(QStringLiteral("Edit1"), p1);
    Edit1->setMinimumWidth(260);
    sePort = spin("sePort", 1, 65535, 8000, p1);
    Edit3 = NewNamed<QLineEdit>(QStringLiteral("Edit3"), p1);
    Edit4 = masked("Edit4", p1);
    Edit5 = NewNamed<QLineEdit>(QStringLiteral("Edit5"), p1);
    lbEdit5 = NewNamed<QLabel>(QStringLiteral("lbEdit5"), QStringLiteral("Mount point"), p1);
    l1->addRow(NewNamed<QLabel>(QStringLiteral("lbAddress"), QStringLiteral("Server address"), p1), Edit1);
    l1->addRow(NewNamed<QLabel>(QStringLiteral("lbPort"), QStringLiteral("Port"), p1), sePort);
    l1->addRow(NewNamed<QLabel>(QStringLiteral("lbUser"), QStringLiteral("Username (optional)"), p1), Edit3);
    l1->addRow(NewNamed<QLabel>(QStringLiteral("lbPassword"), QStringLiteral("Password"), p1), Edit4);
    l1->addRow(lbEdit5, Edit5);

    QWidget* p2 = page("tsBuiltIn");
    auto* l2 = new QFormLayout(p2);
    seIntPort = spin("seIntPort", 1, 65535, 8000, p2);
    // 0 is allowed and means that no limit is written into the server text.
    seIntMax = spin("seIntMax", 0, 1000, 50, p2);
    l2->addRow(NewNamed<QLabel>(QStringLiteral("lbIntPort"), QStringLiteral("Port:"), p2), seIntPort);
    l2->addRow(NewNamed<QLabel>(QStringLiteral("lbIntMax"), QStringLiteral("Max listeners"), p2), seIntMax);
    // "Accept connections from" stays hidden; the letter the output had is kept.
    rbAnyClient = NewNamed<QRadioButton>(QStringLiteral("rbAnyClient"), QStringLiteral("Any client"), p2);
    rbLocalOnly = NewNamed<QRadioButton>(QStringLiteral("rbLocalOnly"), QStringLiteral("Local only"), p2);
    // Next takes the access letter from FLetter and not from these two buttons, so checking one
    // does not alter the text.
    rbAnyClient->setChecked(true);
    rbAnyClient->hide();
    rbLocalOnly->hide();

    QWidget* p3 = page("tsWmaMethod");
    auto* l3 = new QVBoxLayout(p3);
    l3->addWidget(NewNamed<QLabel>(QStringLiteral("lbMethod"), QStringLiteral("Select distribution method:"), p3));
    rbPush = NewNamed<QRadioButton>(QStringLiteral("rbPush"), QStringLiteral("PUSH"), p3);
    rbPull = NewNamed<QRadioButton>(QStringLiteral("rbPull"), QStringLiteral("PULL"), p3);
    rbPush->setChecked(true);
    l3->addWidget(rbPush);
    l3->addWidget(rbPull);
    l3->addStretch();

    QWidget* p4 = page("tsWmaPush");
    auto* l4 = new QFormLayout(p4);
    Edit9 = NewNamed<QLineEdit>(QStringLiteral("Edit9"), p4);
    Edit10 = NewNamed<QLineEdit>(QStringLiteral("Edit10"), p4);
    Edit11 = masked("Edit11", p4);
    Edit12 = NewNamed<QLineEdit>(QStringLiteral("Edit12"), p4);
    l4->addRow(NewNamed<QLabel>(QStringLiteral("lbWmaServer"), QStringLiteral("Media server address and, optionally, port"), p4));
    l4->addRow(Edit9);
    l4->addRow(NewNamed<QLabel>(QStringLiteral("lbWmaExample"), QStringLiteral("e.g. media.example.com:8080"), p4));
    l4->addRow(NewNamed<QLabel>(QStringLiteral("lbWmaUser"), QStringLiteral("Username (optional)"), p4), Edit10);
    l4->addRow(NewNamed<QLabel>(QStringLiteral("lbWmaPassword"), QStringLiteral("Password"), p4), Edit11);
    l4->addRow(NewNamed<QLabel>(QStringLiteral("lbWmaPoint"), QStringLiteral("Publishing point"), p4), Edit12);

    QWidget* p5 = page("tsWmaPull");
    auto* l5 = new QFormLayout(p5);
    seWmaPort = spin("seWmaPort", 1, 65535, 80, p5);
    seWmaMax = spin("seWmaMax", 1, 50, 1, p5);
    l5->addRow(NewNamed<QLabel>(QStringLiteral("lbWmaPort"), QStringLiteral("Select port:"), p5), seWmaPort);
    l5->addRow(NewNamed<QLabel>(QStringLiteral("lbWmaMax"), QStringLiteral("Maximum listeners (1-50):"), p5), seWmaMax);

    QWidget* p6 = page("tsCloud");
    auto* l6 = new QFormLayout(p6);
    edCloudUser = NewNamed<QLineEdit>(QStringLiteral("edCloudUser"), p6);
    edCloudPass = masked("edCloudPass", p6);
    auto* intro = NewNamed<QLabel>(QStringLiteral("lbCloud"), QStringLiteral("Please enter your Selvantro Cloud login details"), p6);
    intro->setWordWrap(true);
    l6->addRow(intro);
    l6->addRow(NewNamed<QLabel>(QStringLiteral("lbCloudUser"), QStringLiteral("Username"), p6), edCloudUser);
    l6->addRow(NewNamed<QLabel>(QStringLiteral("lbCloudPass"), QStringLiteral("Password"), p6), edCloudPass);
    lbCloudLink = NewNamed<QLabel>(QStringLiteral("lbCloudLink"),
                                   QStringLiteral("<a href=\"https://cloud.selvantro.net/\">Selvantro Cloud</a>"), p6);
    lbCloudLink->setOpenExternalLinks(true);
    l6->addRow(lbCloudLink);
    pbCloud = NewNamed<QProgressBar>(QStringLiteral("pbCloud"), p6);
    // A range of 0 to 1 shows an idle bar; Next switches it to 0 to 0, which Qt draws as busy.
    pbCloud->setRange(0, 1);
    pbCloud->setTextVisible(false);
    l6->addRow(pbCloud);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btPrev = NewNamed<QPushButton>(QStringLiteral("btPrev"), QStringLiteral("< Prev"), this);
    btNext = NewNamed<QPushButton>(QStringLiteral("btNext"), QStringLiteral("Next >"), this);
    btCancel = NewNamed<QPushButton>(QStringLiteral("btCancel"), QStringLiteral("Cancel"), this);
    btPrev->setEnabled(false);
    btNext->setEnabled(false);
    btNext->setDefault(true);
    buttons->addWidget(btPrev);
    buttons->addWidget(btNext);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);
    connect(btNext, &QPushButton::clicked, this, [this] { Next(); });
    connect(btPrev, &QPushButton::clicked, this, [this] { Prev(); });
    // Goes through the reject override, as Escape does, so a running lookup holds off both.
    connect(btCancel, &QPushButton::clicked, this, [this] { reject(); });
    Pages->setCurrentIndex(0);
    // Must come last: it checks a radio button, which enables btNext, so the button has to exist
    // and its initial disabling has to be done.
    Preselect();
}

TEncoderWizardFrm::~TEncoderWizardFrm()
{
    // A lookup still running ends first; its queued report then finds no wizard.
    delete FThread;
}

void TEncoderWizardFrm::showEvent(QShowEvent* event)
{
    if (!FShown) {
        // Runs at the first show and not in the constructor, because ShowEncoderWizard sets
        // LangFilePath and InitFunction only after construction.
        FShown = true;
        if (!LangFilePath.isEmpty())
            TranslateComponents(this, LangFilePath, QStringLiteral("EncoderWizard"), false, QStringLiteral("Caption"));
        if (InitFunction)
            InitFunction(this);
    }
    QDialog::showEvent(event);
}

// Reverses what Next writes. The built-in form is tested first, then Windows Media, and whatever
// is left is read as host, port and an optional SID or mount.
void TEncoderWizardFrm::Preselect()
{
    if (!Ref_E)
        return;
    const QString server = Ref_E->ed_server->text();
    const QString login = Ref_E->ed_Password->text();
    const QString user = GetLoginUser(login);
    const QString pass = GetLoginPassword(login);
    // "[IL]:8000:50" splits at the colons into "[IL]", "8000" and "50", giving letter L, port 8000
    // and 50 listeners.
    if (server.startsWith(QLatin1String("[I"))) {
        const QStringList f = server.split(u':');
        rbBuiltIn->setChecked(true);
        // The letter is kept even if it is neither A nor L, so that Next writes it back unchanged.
        if (server.size() > 2)
            FLetter = server.mid(2, 1);
        (FLetter == QLatin1String("L") ? rbLocalOnly : rbAnyClient)->setChecked(true);
        bool ok = false;
        // value(1) yields an empty string when the part is missing, so "[IA]" alone ends up with
        // port 8000 and, below, 0 listeners.
        const int port = f.value(1).toInt(&ok);
        seIntPort->setValue(ok ? port : 8000);
        const int max = f.value(2).toInt(&ok);
        seIntMax->setValue(ok ? max : 0);
        return;
    }
    // These numbers differ from the Kind member: here 5 is Windows Media and 0 is SHOUTcast v1,
    // while Kind uses 4 and 1 for them.
    const int kind = GetCastServerType(server);
    if (kind == 5) {
        rbWindowsMedia->setChecked(true);
        if (IsWmaPublishPoint(server)) {
            const QString url = GetWmaPublishUrl(server);
            // The last slash separates server from publishing point: "media.example.com:8080/live"
            // fills Edit9 with "media.example.com:8080" and Edit12 with "live".
            const qsizetype slash = url.lastIndexOf(u'/');
            Edit9->setText(url.left(slash));
            Edit12->setText(url.mid(slash + 1));
            Edit10->setText(user);
            Edit11->setText(pass);
        } else {
            rbPull->setChecked(true);
            seWmaPort->setValue(GetWmaPort(server));
            seWmaMax->setValue(GetWmaMaxClients(server));
        }
        return;
    }
    // With no text, no kind is checked and Next stays disabled until the user picks one.
    if (server.trimmed().isEmpty())
        return;
    const qsizetype colon = server.indexOf(u':');
    const QString host = colon < 0 ? server : server.left(colon);
    QString after = colon < 0 ? QString() : server.mid(colon + 1);
    static const QRegularExpression cut(QStringLiteral("[/,]"));
    // For "radio.example.com:8000/live", after is "8000/live" and the cut is at 4, so port is
    // "8000" and rest is "live". A SHOUTcast v2 text such as "host:8000,3" is cut at the comma
    // instead.
    const qsizetype end = after.indexOf(cut);
    const QString port = end < 0 ? after : after.left(end);
    const QString rest = end < 0 ? QString() : after.mid(end + 1);
    (kind == 0 ? rbShoutcast1 : kind == 2 ? rbShoutcast2 : rbIcecast)->setChecked(true);
    if (kind == 2)
        Edit5->setText(rest);
    else if (kind == 1)
        Edit5->setText(u'/' + rest);
    Edit1->setText(host);
    bool ok = false;
    const int p = port.toInt(&ok);
    // Tested here because the spin box would clamp: 70000 would turn into 65535 instead of the
    // default 8000.
    sePort->setValue(ok && p >= 1 && p <= 65535 ? p : 8000);
    Edit3->setText(user);
    Edit4->setText(pass);
}

// AFinish changes only the button's caption; what a click does depends on the current page in
// Next.
void TEncoderWizardFrm::Go(int APage, bool AFinish)
{
    Pages->setCurrentIndex(APage);
    btNext->setText(AFinish ? QStringLiteral("Finish") : QStringLiteral("Next >"));
    btPrev->setEnabled(APage != 0);
}

void TEncoderWizardFrm::ShowError(const QString& AText, uint32_t AIcon)
{
    MyMessageBox(AText, QStringLiteral("Error"), MB_OK | AIcon);
}

// Page 0 sets Kind and picks the next page; pages 1, 2, 4 and 5 write to the editor and close the
// wizard. Page 6 only starts the lookup, and LookupDone finishes the job.
void TEncoderWizardFrm::Next()
{
    switch (Pages->currentIndex()) {
    case 0:
        if (rbShoutcast1->isChecked()) {
            Kind = 1;
            lbEdit5->hide();
            Edit5->hide();
            Go(1, true);
        } else if (rbShoutcast2->isChecked() || rbIcecast->isChecked()) {
            Kind = rbShoutcast2->isChecked() ? 2 : 3;
            lbEdit5->show();
            Edit5->show();
            lbEdit5->setText(Kind == 2 ? QStringLiteral("Stream ID (SID)") : QStringLiteral("Mount point"));
            // Edit5 serves as both SID and mount. Text starting with a slash is a mount left from
            // another choice and cannot be a SID, so it is replaced by "1"; other text the user
            // entered stays.
            if (Edit5->text().isEmpty() || (Kind == 2 && Edit5->text().startsWith(u'/')))
                Edit5->setText(Kind == 2 ? QStringLiteral("1") : QStringLiteral("/live"));
            Go(1, true);
        } else if (rbWindowsMedia->isChecked()) {
            Kind = 4;
            Go(3, false);
        } else if (rbBuiltIn->isChecked()) {
            Kind = 5;
            Go(2, true);
        } else if (rbCloud->isChecked()) {
            Kind = 3;
            Go(6, true);
        }
        break;
    case 1: {
        if (Edit1->text().trimmed().isEmpty()) {
            ShowError(QStringLiteral("Please enter server address."), MB_ICONINFORMATION);
            return;
        }
        // SHOUTcast v1 is exempt because its Edit5 is hidden and is not used in the text.
        if (Kind != 1 && Edit5->text().trimmed().isEmpty()) {
            ShowError(Kind == 2 ? QStringLiteral("Please enter Stream ID (SID).") : QStringLiteral("Please enter mount point."),
                      MB_ICONINFORMATION);
            return;
        }
        // Gives "host:8000" for v1, "host:8000,1" for v2 and "host:8000/live" for Icecast, the
        // forms Preselect takes apart.
        QString server = Edit1->text().trimmed() + u':' + QString::number(sePort->value());
        if (Kind == 2)
            server += u',' + Edit5->text().trimmed();
        else if (Kind == 3) {
            const QString mount = Edit5->text().trimmed();
            server += mount.startsWith(u'/') ? mount : u'/' + mount;
        }
        const QString user = Edit3->text().trimmed();
        const QString pass = Edit4->text().trimmed();
        Ref_E->ed_server->setText(server);
        // Without a user name no colon is written, so the password stands alone.
        Ref_E->ed_Password->setText(user.isEmpty() ? pass : user + u':' + pass);
        accept();
        break;
    }
    case 2: {
        QString server = QStringLiteral("[I") + FLetter + QStringLiteral("]:") + QString::number(seIntPort->value());
        // 50 gives "[IA]:8000:50" and 0 gives "[IA]:8000"; Preselect reads the missing part back
        // as 0.
        if (seIntMax->value() > 0)
            server += u':' + QString::number(seIntMax->value());
        Ref_E->ed_server->setText(server);
        Ref_E->ed_Password->clear();
        accept();
        break;
    }
    case 3:
        Go(rbPush->isChecked() ? 4 : 5, true);
        break;
    case 4:
        // Both values go into one arg call, so a "%2" typed into the address is not taken for a
        // placeholder.
        Ref_E->ed_server->setText(QStringLiteral("WMA=%1/%2").arg(Edit9->text(), Edit12->text()));
        Ref_E->ed_Password->setText(Edit10->text() + u':' + Edit11->text());
        accept();
        break;
    case 5:
        Ref_E->ed_server->setText(QStringLiteral("WMA=%1;%2").arg(seWmaPort->value()).arg(seWmaMax->value()));
        Ref_E->ed_Password->clear();
        accept();
        break;
    case 6: {
        if (CloudInProgress)
            return;
        // Set before the thread starts; from here until LookupDone clears it, the dialog refuses
        // to close.
        CloudInProgress = true;
        pbCloud->setRange(0, 0); // busy
        for (QWidget* w : std::initializer_list<QWidget*>{Pages, btPrev, btNext, btCancel})
            w->setEnabled(false);
        // The callback holds a QPointer, which turns null when the wizard is destroyed, so a late
        // report is dropped.
        FThread = new TCloudThread(edCloudUser->text(), edCloudPass->text(),
                                   [self = QPointer<TEncoderWizardFrm>(this)](const TCloudResult& r) {
                                       if (self)
                                           self->LookupDone(r);
                                   });
        FThread->Start();
        break;
    }
    default:
        break;
    }
}

void TEncoderWizardFrm::Prev()
{
    const int page = Pages->currentIndex();
    // Push and pull return to the method page and every other page to the first. Neither target is
    // a last step, so the caption goes back to "Next >".
    Go(page == 4 || page == 5 ? 3 : 0, false);
}

void TEncoderWizardFrm::WaitForLookup()
{
    // Waiting for the thread alone would not end this loop: the flag is cleared by LookupDone,
    // which arrives as a queued call and needs processEvents to run.
    while (CloudInProgress) {
        if (FThread)
            FThread->WaitFor(50);
        QCoreApplication::processEvents();
    }
}

void TEncoderWizardFrm::LookupDone(const TCloudResult& AResult)
{
    // The worker has already queued its result, so the wait inside its destructor is short. The
    // flag and the buttons are reset before any message, so the user can try again after a
    // failure.
    delete FThread;
    FThread = nullptr;
    CloudInProgress = false;
    pbCloud->setRange(0, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{Pages, btPrev, btNext, btCancel})
        w->setEnabled(true);
    if (!AResult.Err.isEmpty()) {
        ShowError(AResult.Err, MB_ICONERROR);
        return;
    }
    for (const QString& r : AResult.Res)
        if (r.trimmed().startsWith(QLatin1String("<?xml"))) {
            TCloudAccount account;
            if (ParseCloudAnswer(r.trimmed().toUtf8(), account)) {
                ApplyAccount(account);
                accept();
                return;
            }
        }
    // One "ERR" is enough for the "try again" text, since the account may be on the host that
    // failed. "Account not found." is left for when no host failed.
    ShowError(AResult.Res.contains(QStringLiteral("ERR"))
                  ? QStringLiteral("Unable to process request at this moment, please try again.")
                  : QStringLiteral("Account not found."),
              MB_ICONERROR);
}

void TEncoderWizardFrm::ApplyAccount(const TCloudAccount& AAccount)
{
    TEncoderEditFrm* e = Ref_E;
    // Gives "host:port/live", the same form as an Icecast server entered by hand.
    e->ed_server->setText(QStringLiteral("%1:%2%3").arg(AAccount.Host, AAccount.Port, QStringLiteral("/live")));
    e->ed_Password->setText(AAccount.Password);
    // This and the relay type below are list positions, so reordering the entries of either combo
    // box in the editor changes what is selected here.
    e->cbMetaEnc->setCurrentIndex(2);
    e->rbStatsFromRelay->setChecked(true);
    e->cbRelayServerType->setCurrentIndex(1);
    e->edRelayServerAddress->setText(AAccount.Host);
    e->edRelayPort->setText(AAccount.Port);
    e->ed_adminpass->setText(QStringLiteral("admin:") + AAccount.Password);
    // Statistics are read from a different mount than the "/live" one the output connects to.
    e->edRelayMount->setText(QStringLiteral("/autodj"));
}

void TEncoderWizardFrm::closeEvent(QCloseEvent* event)
{
    if (CloudInProgress) {
        MyMessageBox(QStringLiteral("Request in progress."), QStringLiteral("Please wait"), MB_OK | MB_ICONWARNING);
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TEncoderWizardFrm::reject()
{
    if (CloudInProgress) {
        MyMessageBox(QStringLiteral("Request in progress."), QStringLiteral("Please wait"), MB_OK | MB_ICONWARNING);
        return;
    }
    QDialog::reject();
}

void ShowEncoderWizard(TEncoderEditFrm* AEditor)
{
    TEncoderWizardFrm form(AEditor, AEditor);
    SetFormFontDefault(&form);
    // Both fields must be set before exec, because the first showEvent uses them and does not run
    // that step again.
    form.LangFilePath = AEditor->Opener.LangFilePath;
    form.InitFunction = AEditor->Opener.InitFunction;
    form.exec();
}
