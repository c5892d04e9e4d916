// BoxAnswerer: answers the next modal box a handler opens, by clicking the button with a given text.
// It records the box's caption, text and buttons so tests can check what the user was shown.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

struct SeenBox {
    QString caption;
    QString text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString defaultButton;
};

class BoxAnswerer : public QObject {
public:
    // Clicks the button whose text is buttonText on every modal message box that opens.
    explicit BoxAnswerer(QString buttonText) : BoxAnswerer(QStringList{std::move(buttonText)}) {}
    // Clicks, on every box, the first of its buttons whose text is one of buttonTexts.
    explicit BoxAnswerer(QStringList buttonTexts) : FButtons(std::move(buttonTexts)) {
        FTimer.setInterval(5);
        connect(&FTimer, &QTimer::timeout, this, [this] { Answer(); });
        FTimer.start();
    }

    QList<SeenBox> seen;

private:
    void Answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->property("answered").toBool()) {
            return;
        }
        box->setProperty("answered", true);
        SeenBox info;
        info.caption = box->windowTitle();
        info.text = box->text();
        info.icon = box->icon();
        if (box->defaultButton()) {
            info.defaultButton = box->defaultButton()->text();
        }
        QAbstractButton* target = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            info.buttons << button->text();
            if (!target && FButtons.contains(button->text())) {
                target = button;
            }
        }
        seen << info;
        if (target) {
            target->click();
        }
    }

    QStringList FButtons;
    QTimer FTimer;
};
