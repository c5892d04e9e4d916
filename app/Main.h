// Main: the program's one window. TFormMain owns its controls (Qt parent ownership), the catalogue
// table and the cancel flag HTTP_DOWNLOAD_ABORT. Its handlers stay short and hand the real work to
// the plain functions and small classes of this folder.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "app/Catalogue.h"
#include "app/SmallFetch.h"

#include <array>
#include <cstdint>
#include <memory>

class TSkinManager;
class TSkinPanel;
class TSkinGauge;
class TSkinCheckListBox;
class TSkinLabel;
class TSkinBitBtn;
class TSkinSaveDialog;
class TSkinCheckBox;
class TImage;
namespace qd::app {
class TBanner;
}

// Client size of the window and the places of its controls, in pixels.
namespace qd::app::layout {
constexpr int kClientWidth = 517;
constexpr int kClientHeight = 312;
} // namespace qd::app::layout

class TFormMain : public QWidget {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // Program entry's "show the main window": runs FormShow first and puts the window on screen
    // only after it has returned, unless the window was closed meanwhile. An exception escaping
    // FormShow is reported in an error box and the window is shown all the same.
    void ShowMainWindow();

    // True once the window has been closed (FormClose ran).
    bool WasClosed() const { return FClosed; }

    // The session asked the program to end (a logout, a kill). Ends it the way closing the window
    // does, and more: open dialogs and boxes close unanswered, a catalogue fetch stops, and a
    // running installer is no longer waited for (it keeps running; its file is deleted).
    void TerminationRequested();
    bool WasTerminationRequested() const { return FTerminationRequested; }

    // Shows one page: that panel fills the client area and becomes visible, the other is hidden.
    void ShowListPage();
    void ShowProgressPage();

    // Decodes the banner afresh and draws it on the progress page (the start of every download).
    void StartBanner();

    // Handlers.
    void FormCreate(QObject* sender);
    void FormShow(QObject* sender);
    void FormClose(QObject* sender);
    void SkinBitBtn1Click(QObject* sender);
    void SkinCheckListBox1ClickCheck(QObject* sender);
    void Button1Click(QObject* sender);
    void GifChange(QObject* sender);

    // Downloads the catalogue into a file of this run's own in the temporary folder, fills the table
    // and the list from that file, then publishes it as "Update.xml". True when the download
    // succeeded, whatever the catalogue holds.
    bool CheckXMLDownload();
    // Fills KAUpdateSW and MaxKAUpdateSW from a catalogue file.
    void FillFromXML(const QString& Filename);
    // The same for the downloaded catalogue: with trusted keys only after its signature and expiry
    // time are checked (CatalogueTrust.h). False, with CatalogueRefusal set, when it is refused; the
    // table is then left as it was.
    bool FillFromTrustedXML(const QString& Filename);
    // Lists the table's builds for x64 (Is64) or x32, demo (fDemo) or full editions.
    void PaintLink(bool Is64, bool fDemo);
    // Downloads the installer at filename, offers to save it, runs it and cleans up. Always false.
    // The build's Size and Sha256, where given, are checked as the bytes arrive: an installer that
    // fails the check is deleted, never run or saved, and the list page comes back.
    bool DownloadSetupAndInstall(const QString& filename, const TKAUpdateSW* build = nullptr);

    // Controls and fields, in the order of the window's declaration.
    TSkinManager* SkinManager1 = nullptr;
    QPushButton* Button1 = nullptr;
    TSkinPanel* SkinPanel1 = nullptr;
    TSkinGauge* SkinGauge1 = nullptr;
    TSkinPanel* SkinPanel2 = nullptr;
    QLabel* Label1 = nullptr;
    TSkinCheckListBox* SkinCheckListBox1 = nullptr;
    TImage* Image1 = nullptr;
    TSkinLabel* SkinLabel1 = nullptr;
    TSkinBitBtn* SkinBitBtn1 = nullptr;
    TSkinSaveDialog* SkinSaveDialog1 = nullptr;
    TSkinCheckBox* SkinCheckBox1 = nullptr;
    QString Software;
    bool HTTP_DOWNLOAD_ABORT = false;
    TKAUpdateSWTable KAUpdateSW{};
    std::int32_t MaxKAUpdateSW = 0;
    QString CatalogueRefusal; // the error box text for a refused catalogue, or empty
    // The size and time limits of the catalogue fetch; tests make them small.
    qd::platform::UrlTransferLimits CatalogueFetchLimits = qd::app::SmallFileLimits();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateLayout();
    void CreateListPage();
    void CreateProgressPage();

    // The link of the first ticked build, or an empty string.
    QString TickedLink() const;
    // The table entry of the first ticked build, or null.
    const TKAUpdateSW* TickedEntry() const;
    void PrepareGauge();
    void ShowDownloadProgress(std::int32_t percent, std::int64_t bytesPerSecond);
    // Offers to save a copy of installerFile under a name made from its link (SaveName.h).
    void OfferToSaveCopy(const QString& installerFile, const QString& link);

    std::unique_ptr<qd::app::TBanner> FBanner;
    bool FClosed = false;
    bool FTerminationRequested = false;
};
