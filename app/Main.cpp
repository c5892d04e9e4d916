/*
 * Builds and runs the downloader's window: a list page of catalogue builds and a progress page
 * with gauge, banner and cancel button, both covering the client area and swapped by visibility.
 * On show it fetches the catalogue into the user's temporary folder, verifies it when trusted keys
 * exist, and lists the builds for this machine. Download And Install fetches the ticked build
 * while pumping messages, may offer to save a copy, runs the installer and deletes it.
 * HTTP_DOWNLOAD_ABORT and FTerminationRequested are the flags that cancelling, closing and
 * termination set to stop the fetch, the wait and later steps.
 */
#include "app/Main.h"

#include "app/AccessibleNames.h"
#include "app/Banner.h"
#include "app/CatalogueAddress.h"
#include "app/CatalogueTrust.h"
#include "app/Dialogs.h"
#include "app/DownloadFailure.h"
#include "app/Fonts.h"
#include "app/Image.h"
#include "app/InstallText.h"
#include "app/RunAndWait.h"
#include "app/SaveName.h"
#include "app/SelectionRule.h"
#include "app/WindowAccessible.h"
#include "controls/SkinCheckListBox.h"
#include "controls/SkinGauge.h"
#include "controls/SkinManager.h"
#include "controls/SkinPalette.h"
#include "controls/SkinWidgets.h"
#include "download/KaDownloadManager.h"
#include "platform/CpuArch.h"
#include "platform/Files.h"
#include "platform/MessagePump.h"
#include "platform/SystemError.h"
#include "resources/Resources.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QScopeGuard>
#include <QScreen>

#include <exception>
#include <functional>

namespace {

// Places a child at its fixed position and size.
template <typename T> T* Place(T* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

// Centres a window of the given frame size on the primary screen, never left of or above it.
QPoint CentredPosition(const QSize& frame) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return {0, 0};
    }
    const QRect desktop = screen->geometry();
    // On a 1920-wide desktop at 0 a 531-wide frame goes to 694; a frame wider than the desktop
    // would get a negative offset and is clamped to the left edge.
    const int left = std::max(desktop.left(), desktop.left() + (desktop.width() - frame.width()) / 2);
    const int top = std::max(desktop.top(), desktop.top() + (desktop.height() - frame.height()) / 2);
    return {left, top};
}

// Runs an event handler as the message loop would: an error escaping it is shown in an error box
// instead of ending the program. False when the handler ended that way.
bool RunHandler(QWidget* owner, const std::function<void()>& handler) {
    // Only std::exception is caught; the false result lets a caller undo what the handler had
    // started.
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        qd::app::ShowErrorBox(owner, QString::fromUtf8(error.what()));
        return false;
    }
}

} // namespace

TFormMain::TFormMain(QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    qd::app::InstallWindowAccessibleFactory();
    // Layout comes first because FormCreate fills and shows the widgets it makes.
    CreateLayout();
    FormCreate(this);
}

TFormMain::~TFormMain() = default;

void TFormMain::CreateLayout() {
    using namespace qd::app::layout;
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Quendrel Downloader"));
    setFixedSize(kClientWidth, kClientHeight);
    setFont(qd::app::WindowFont(11));
    setWindowIcon(
        QIcon(qd::resources::PicturePath(QStringLiteral("MainIcon"), QImageReader::supportedImageFormats())));

    CreateListPage();
    CreateProgressPage();
    SkinManager1 = new TSkinManager(this);
    SkinSaveDialog1 = new TSkinSaveDialog(this);
    SkinSaveDialog1->Filter = QStringLiteral("Executable|*.exe");
    SkinManager1->ApplyToWindow(this);

    // Tab order among the window's children: the progress page first, then the list page.
    setTabOrder(SkinPanel1, SkinPanel2);
    setTabOrder(Button1, SkinCheckListBox1);
    setTabOrder(SkinCheckListBox1, SkinCheckBox1);
}

void TFormMain::CreateListPage() {
    // Both pages start hidden at the same place; ShowListPage and ShowProgressPage stretch one to
    // the client rect and hide the other.
    SkinPanel2 = Place(new TSkinPanel(this), 0, 0, 515, 310);
    SkinPanel2->setObjectName(QStringLiteral("SkinPanel2"));
    SkinPanel2->setVisible(false);

    Label1 = Place(new QLabel(QStringLiteral("Quendrel Downloader"), SkinPanel2), 122, 24, 260, 33);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(qd::app::WindowFont(27));
    // The label sizes itself to its text, as the substitute typeface may be wider than the original.
    Label1->resize(std::max(Label1->width(), Label1->sizeHint().width()), Label1->height());

    Button1 = Place(new QPushButton(QStringLiteral("Download And Install"), SkinPanel2), 355, 263, 121, 34);
    Button1->setObjectName(QStringLiteral("Button1"));

    SkinCheckListBox1 = Place(new TSkinCheckListBox(SkinPanel2), 32, 63, 444, 184);
    SkinCheckListBox1->setObjectName(QStringLiteral("SkinCheckListBox1"));
    SkinCheckListBox1->setFont(qd::app::WindowFont(16));
    SkinCheckListBox1->SetItemHeight(30);
    QPalette listPalette = SkinCheckListBox1->palette();
    listPalette.setColor(QPalette::Text, qd::skin::kText);
    SkinCheckListBox1->setPalette(listPalette);

    SkinCheckBox1 = Place(new TSkinCheckBox(SkinPanel2), 32, 271, 217, 17);
    SkinCheckBox1->setObjectName(QStringLiteral("SkinCheckBox1"));
    SkinCheckBox1->setText(QStringLiteral("Ask to save at the end of the download"));

    connect(Button1, &QPushButton::clicked, this, [this] {
        // A failing click may have switched to the progress page already.
        if (!RunHandler(this, [this] { Button1Click(Button1); })) {
            ShowListPage(); // nothing was started; the list stays usable
        }
    });
    // Errors from a check click are shown in a box and change no page.
    SkinCheckListBox1->OnClickCheck = [this](QObject* sender) {
        RunHandler(this, [this, sender] { SkinCheckListBox1ClickCheck(sender); });
    };
}

void TFormMain::CreateProgressPage() {
    SkinPanel1 = Place(new TSkinPanel(this), 0, 0, 515, 310);
    SkinPanel1->setObjectName(QStringLiteral("SkinPanel1"));
    SkinPanel1->setVisible(false);

    SkinGauge1 = Place(new TSkinGauge(SkinPanel1), 24, 212, 393, 48);
    SkinGauge1->setObjectName(QStringLiteral("SkinGauge1"));
    SkinGauge1->setFont(qd::app::WindowFont(16));

    Image1 = Place(new TImage(SkinPanel1), 24, 10, 465, 172);
    Image1->setObjectName(QStringLiteral("Image1"));

    SkinLabel1 = Place(new TSkinLabel(SkinPanel1), 24, 195, 20, 13);
    SkinLabel1->setObjectName(QStringLiteral("SkinLabel1"));
    SkinLabel1->SetCaption(QStringLiteral("Info"));

    SkinBitBtn1 = Place(new TSkinBitBtn(SkinPanel1), 419, 212, 75, 48);
    SkinBitBtn1->setObjectName(QStringLiteral("SkinBitBtn1"));
    connect(SkinBitBtn1, &QPushButton::clicked, this,
            [this] { RunHandler(this, [this] { SkinBitBtn1Click(SkinBitBtn1); }); });
}

void TFormMain::ShowListPage() {
    SkinPanel2->setGeometry(rect());
    SkinPanel2->setVisible(true);
    SkinPanel1->setVisible(false);
}

void TFormMain::ShowProgressPage() {
    SkinPanel1->setGeometry(rect());
    SkinPanel1->setVisible(true);
    SkinPanel2->setVisible(false);
}

void TFormMain::FormCreate(QObject*) {
    // Software names the product whose entries the catalogue readers take. The title ends as
    // "Quendrel [Demo Version]".
    Software = QStringLiteral("Quendrel");
    ShowListPage();
    // Created here because StartBanner uses it when a download begins.
    FBanner = std::make_unique<qd::app::TBanner>();
    SkinCheckListBox1->Clear();
    setWindowTitle(QStringLiteral("Quendrel"));
    setWindowTitle(windowTitle() + QStringLiteral(" [Demo Version]"));
    qd::app::SetAccessibleNames(*this);
}

void TFormMain::ShowMainWindow() {
    // No parent for error boxes, as the window is not shown yet. FormShow may close the window,
    // whose close event sets FClosed, and a closed window is then not shown.
    RunHandler(nullptr, [this] { FormShow(this); });
    if (FClosed) {
        return;
    }
    move(CentredPosition(frameGeometry().size()));
    show();
}

void TFormMain::FormShow(QObject*) {
    SkinCheckListBox1->Clear();
    QString folderError;
    // An empty folder means failure, with the reason in folderError.
    if (qd::platform::UserTempDirectory(&folderError).isEmpty()) {
        // Without a safe private folder nothing can be fetched; say why instead of a connection error.
        qd::app::ShowErrorBox(nullptr, folderError);
        close();
        return;
    }
    if (!CheckXMLDownload()) {
        if (FTerminationRequested) {
            return; // the window is closed already and nobody is waiting for a message
        }
        // An empty refusal text means the fetch or read failed rather than a check; a refusal
        // explains itself.
        qd::app::ShowErrorBox(nullptr, CatalogueRefusal.isEmpty()
                                           ? QStringLiteral("Quendrel Connection Error")
                                           : CatalogueRefusal);
        SkinCheckListBox1->Clear();
        close();
    }
    // After a failure the list was cleared, so this ticks nothing; otherwise the first row is
    // ticked and the one-tick limit applied as for a click.
    if (SkinCheckListBox1->Count() > 0) {
        SkinCheckListBox1->SetChecked(0, true);
        SkinCheckListBox1ClickCheck(nullptr);
    }
}

bool TFormMain::CheckXMLDownload() {
    const QString folder = qd::platform::UserTempDirectory();
    const QString fileName = folder + QStringLiteral("Update.xml");
    // A file left from an earlier run is removed so it is never taken for this run's catalogue.
    qd::platform::DeleteFile(fileName);
    // A second copy of the program may fetch at the same time: this run reads only its own copy.
    qd::app::TSmallFetch fetched =
        qd::app::FetchSmallFile(qd::app::CatalogueAddress(), folder, QStringLiteral("Update-"),
                                CatalogueFetchLimits, 100, [this] { return FTerminationRequested; });
    // Returns false before any verification when nothing was fetched.
    if (fetched.File.IsEmpty()) {
        return false;
    }
    // Left for whoever looks afterwards, even when reading it fails.
    const auto publish = qScopeGuard([&] { fetched.File.PublishAs(fileName); });
    if (!FillFromTrustedXML(fetched.File.Path())) {
        return false;
    }
    // Lists the builds for this machine's architecture with demo builds allowed.
    PaintLink(qd::platform::IsX64Machine(), true);
    return true;
}

void TFormMain::FillFromXML(const QString& Filename) {
    qd::app::FillCatalogueFromXML(Filename, Software, KAUpdateSW, MaxKAUpdateSW);
}

bool TFormMain::FillFromTrustedXML(const QString& Filename) {
    using namespace qd::app;
    // Cleared so a refusal text never outlives the check it came from.
    CatalogueRefusal.clear();
    const QStringList keys = TrustedCatalogueKeys();
    // Without trusted keys the catalogue is read unverified straight into the table and accepted.
    if (keys.isEmpty()) {
        FillFromXML(Filename);
        return true;
    }
    QByteArray bytes;
    // The signature is fetched from the catalogue address plus ".sig" and saved next to
    // Update.xml; the checked bytes come back in bytes.
    TCatalogueVerdict verdict = FetchAndVerifyCatalogue(
        Filename, CatalogueAddress() + QStringLiteral(".sig"),
        qd::platform::UserTempDirectory() + QStringLiteral("Update.xml.sig"), keys, &bytes);
    // Only the bytes whose signature was checked are read, into a table of their own until accepted.
    auto table = std::make_unique<TKAUpdateSWTable>();
    std::int32_t count = 0;
    QString expires;
    if (verdict == TCatalogueVerdict::Trusted) {
        FillCatalogueFromBytes(bytes, Software, *table, count, &expires);
        // Expiry is checked only on trusted bytes and can still turn the verdict into a refusal.
        verdict = CheckCatalogueExpiry(expires, QDateTime::currentSecsSinceEpoch());
    }
    if (verdict != TCatalogueVerdict::Trusted) {
        // The current table and count stay as they were; FormShow shows this text.
        CatalogueRefusal = CatalogueRefusalText(verdict, expires);
        return false;
    }
    // Table and count are replaced together only after every check passed.
    KAUpdateSW = *table;
    MaxKAUpdateSW = count;
    return true;
}

void TFormMain::PaintLink(bool Is64, bool fDemo) {
    SkinCheckListBox1->Clear();
    // With trusted keys only builds that can be checked (Size and Sha256) are offered.
    const bool checkable = !qd::app::TrustedCatalogueKeys().isEmpty();
    for (const int i : qd::app::ListedEntries(KAUpdateSW, MaxKAUpdateSW, Is64, fDemo, checkable)) {
        TKAUpdateSW& entry = KAUpdateSW[static_cast<std::size_t>(i)];
        // TickedLink and TickedEntry read each row's link through this pointer into the table.
        SkinCheckListBox1->AddItem(qd::app::BuildCaption(Is64, entry), &entry.Link);
    }
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // Setting the abort flag here makes a running download loop stop and skip the install.
    FormClose(this);
    event->accept();
}

void TFormMain::FormClose(QObject*) {
    HTTP_DOWNLOAD_ABORT = true;
    FClosed = true;
}

void TFormMain::TerminationRequested() {
    // The flag is set first so fetch and wait callbacks stop; closing the dialogs makes their
    // callers return before the window closes.
    FTerminationRequested = true;
    qd::app::CloseOpenDialogs();
    close();
}

void TFormMain::SkinBitBtn1Click(QObject*) {
    // Only Yes sets the flag; the download loop checks it on each pass and aborts the manager.
    if (qd::app::AskConfirmation(this, QStringLiteral("Are you sure you want to cancel the download?"))) {
        HTTP_DOWNLOAD_ABORT = true;
    }
}

void TFormMain::SkinCheckListBox1ClickCheck(QObject*) {
    // At most one row stays ticked.
    qd::app::LimitChecked(SkinCheckListBox1, 1);
    SkinCheckListBox1->Invalidate();
}

QString TFormMain::TickedLink() const {
    for (int i = 0; i < SkinCheckListBox1->Count(); ++i) {
        if (SkinCheckListBox1->Checked(i)) {
            // Empty when the ticked row has no object; no ticked row also gives an empty string.
            const auto* link = static_cast<const QString*>(SkinCheckListBox1->ItemObject(i));
            return link ? *link : QString();
        }
    }
    return {};
}

const TKAUpdateSW* TFormMain::TickedEntry() const {
    for (int i = 0; i < SkinCheckListBox1->Count(); ++i) {
        if (SkinCheckListBox1->Checked(i)) {
            // A row's object is its entry's Link field in the table.
            const void* link = SkinCheckListBox1->ItemObject(i);
            for (const TKAUpdateSW& entry : KAUpdateSW) {
                // Matched by address, not by text, so two entries with equal links are told apart.
                if (&entry.Link == link) {
                    return &entry;
                }
            }
            return nullptr;
        }
    }
    return nullptr;
}

void TFormMain::PrepareGauge() {
    // Resets the gauge to 0 of 100 with the plain suffix until the first rate arrives.
    SkinGauge1->SetMaxValue(100);
    SkinGauge1->SetProgress(0);
    SkinGauge1->SetMinValue(0);
    SkinGauge1->SetSuffix(QStringLiteral("% Downloading"));
}

void TFormMain::Button1Click(QObject*) {
    const QString link = TickedLink();
    // With nothing ticked the click changes nothing.
    if (link.isEmpty()) {
        return;
    }
    PrepareGauge();
    ShowProgressPage();
    StartBanner();
    // Cleared before the download so a cancel from an earlier run does not stop this one.
    HTTP_DOWNLOAD_ABORT = false;
    DownloadSetupAndInstall(link, TickedEntry());
}

void TFormMain::StartBanner() {
    FBanner->Start(Image1, [this] { GifChange(this); });
}

void TFormMain::GifChange(QObject*) {
    FBanner->Draw(Image1);
}

void TFormMain::ShowDownloadProgress(std::int32_t percent, std::int64_t bytesPerSecond) {
    SkinGauge1->SetProgress(percent);
    // 512000 B/s shows as "% Downloading [Kb/s 500.00]".
    SkinGauge1->SetSuffix(qd::app::RateSuffix(bytesPerSecond));
}

void TFormMain::OfferToSaveCopy(const QString& installerFile, const QString& link) {
    SkinSaveDialog1->FileName = qd::app::SuggestedSaveName(link);
    // A cancelled save dialog makes no copy and shows nothing.
    if (!SkinSaveDialog1->Execute()) {
        return;
    }
    int code = 0;
    // On failure code holds the system error shown with the chosen name.
    if (!qd::platform::CopyFile(installerFile, SkinSaveDialog1->FileName, false, &code)) {
        // The user asked for a copy; say so when there is none rather than let them believe it.
        qd::app::ShowErrorBox(this,
                              QStringLiteral("Cannot save the copy \"%1\". %2")
                                  .arg(SkinSaveDialog1->FileName, qd::platform::SystemErrorMessage(code)));
    }
}

bool TFormMain::DownloadSetupAndInstall(const QString& filename, const TKAUpdateSW* build) {
    QString failure;
    const QString folder = qd::platform::UserTempDirectory(&failure);
    int code = 0;
    // No reservation is tried without a folder; the failure text then comes from the folder
    // lookup.
    const QString reservation = folder.isEmpty()
                                    ? QString()
                                    : qd::platform::ReserveTempFileName(folder, QStringLiteral("tmp"), &code);
    if (reservation.isEmpty()) {
        // No name could be reserved: tell the user why and go back to the list.
        qd::app::ShowErrorBox(this, folder.isEmpty() ? failure : qd::platform::SystemErrorMessage(code));
        ShowListPage();
        return false;
    }
    // A reservation ".../tmpA1.tmp" gives ".../tmpA1.exe".
    const QString installer = qd::app::InstallerFileName(reservation);
    // Removes any file already at the installer's name before the download writes there.
    qd::platform::DeleteFile(installer);
    SkinLabel1->SetCaption(QString(filename).replace(QLatin1Char('/'), QLatin1Char('\\')));
    // The label keeps only the file-name part, without control and format characters.
    SkinLabel1->SetCaption(qd::app::DisplayName(SkinLabel1->Caption()));

    qd::download::TExpectedBody expected;
    // Without a catalogue entry the expected body keeps its defaults.
    if (build) {
        expected.Size = build->Size;
        expected.Sha256 = QByteArray::fromHex(build->Sha256.toLatin1());
    }
    auto manager = std::make_unique<qd::download::TKaDownloadManagerHTTPS>();
    manager->StartDownload(qd::app::ResolveLink(filename), installer, expected);
    // Polls every 10 ms while processing messages, so the window stays responsive and a cancel or
    // close can set the abort flag; each pass also updates the gauge.
    while (!manager->JobDone()) {
        qd::platform::SleepThenProcessMessages(10, [&] {
            if (HTTP_DOWNLOAD_ABORT) {
                manager->Abort();
            }
            ShowDownloadProgress(manager->Progress(), manager->DownloadSpeed());
        });
    }
    // The installer runs only after a complete download that was neither aborted nor failed.
    if (!HTTP_DOWNLOAD_ABORT && !manager->IsError()) {
        if (SkinCheckBox1->isChecked()) {
            OfferToSaveCopy(installer, filename);
        }
        // The window closed while the dialog was open (a request to end the program): nothing starts.
        if (!HTTP_DOWNLOAD_ABORT) {
            bool started = false;
            // The wait ends early when termination is requested.
            qd::app::RunAndWait(installer, QString(), started, [this] { return FTerminationRequested; });
        }
    }
    // The installer is deleted after it ran, failed or was skipped.
    qd::platform::DeleteFile(installer);
    // An installer that failed its check was deleted by the download; the user may try again.
    const bool refused = manager->IntegrityFailed() && !HTTP_DOWNLOAD_ABORT;
    // A cancelled download shows no error box.
    if (manager->IsError() && !HTTP_DOWNLOAD_ABORT) {
        qd::app::ShowErrorBox(this, refused ? QStringLiteral("The downloaded installer failed its integrity "
                                                             "check and was not run.")
                                            : qd::app::DownloadFailureText(manager->LocalErrorCode()));
    }
    manager.reset();
    // A cancel or an integrity refusal goes back to the list for another try; success or any other
    // error closes the window.
    if (HTTP_DOWNLOAD_ABORT || refused) {
        ShowListPage();
    } else {
        close();
    }
    return false;
}
