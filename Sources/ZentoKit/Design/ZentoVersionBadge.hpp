#pragma once

#include <QString>
#include <QWidget>

#include "ZentoKit/Utilities/ZentoAppVersion.hpp"

namespace zentokit {

// The small capsule that shows an application's version: "v1.0.0", or
// "v1.0.0 (100)" with the build number.
class ZentoVersionBadge : public QWidget {
    Q_OBJECT

public:
    ZentoVersionBadge(ZentoAppVersion version, bool showBuild, QWidget* parent = nullptr);

    const ZentoAppVersion& version() const { return version_; }
    bool showsBuild() const { return showBuild_; }
    QString text() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZentoAppVersion version_;
    bool showBuild_;
    QString text_;
};

} // namespace zentokit
