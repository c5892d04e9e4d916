// SkinWidgets: the simple skinned controls of the window (page panel, labels, buttons, check box)
// and the save dialog. They are plain Qt widgets that take their look from the skin manager;
// each is owned by its Qt parent.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

// A page: a panel that paints its own background in the skin.
class TSkinPanel : public QFrame {
    Q_OBJECT
public:
    explicit TSkinPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label that sizes itself to its text. With an accessible label, assistive technology reads it
// as "<label>: <caption>" ("Installer file: setup.exe"); without one, as the caption.
class TSkinLabel : public QLabel {
    Q_OBJECT
public:
    explicit TSkinLabel(QWidget* parent = nullptr);
    void SetCaption(const QString& caption);
    QString Caption() const { return text(); }
    void SetAccessibleLabel(const QString& label);

private:
    void UpdateAccessibleName();

    QString FAccessibleLabel;
};

// The Abort button: caption "Abort" with a stop picture that greys out when disabled.
class TSkinBitBtn : public QPushButton {
    Q_OBJECT
public:
    explicit TSkinBitBtn(QWidget* parent = nullptr);
};

// A check box drawn in the skin.
class TSkinCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TSkinCheckBox(QWidget* parent = nullptr);
};

// A modal save-file dialog. Filter uses "Description|*.ext" pairs; an existing file is replaced
// without a question.
class TSkinSaveDialog : public QObject {
    Q_OBJECT
public:
    explicit TSkinSaveDialog(QWidget* parent = nullptr);

    QString Filter;
    QString FileName;

    // Shows the dialog; true when the user confirmed a name, which is then in FileName. A name that
    // already exists is confirmed only after the user has agreed to replace that file.
    bool Execute();

    // The Qt name-filter text for a "Description|*.ext|..." filter ("Description (*.ext)").
    static QStringList QtNameFilters(const QString& filter);

private:
    QWidget* FParentWidget;
};
