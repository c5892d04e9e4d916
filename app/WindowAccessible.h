// WindowAccessible: the accessible interfaces of the window's own classes: the window itself is a
// window (a frame to AT-SPI) and a TImage is a graphic whose name and image description are the
// widget's accessible name and description (the window gives the banner its text). The
// accessibility cache owns the interfaces; the window installs the factory before it makes any
// control, so that no interface is made before it.
#pragma once

#include <QAccessibleWidget>

class TImage;

namespace qd::app {

class TImageAccessible : public QAccessibleWidget, public QAccessibleImageInterface {
public:
    explicit TImageAccessible(TImage* image);

    void* interface_cast(QAccessible::InterfaceType t) override;

    QString imageDescription() const override;
    QSize imageSize() const override;
    QPoint imagePosition() const override;
};

// Makes Qt's accessibility framework use the interfaces above; again does nothing.
void InstallWindowAccessibleFactory();

} // namespace qd::app
