#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace zentokit {

class ZentoSymbol;

// A transient message capsule: a warning triangle (error) or a check circle
// (success) beside the wrapping message, on a dark capsule with a soft shadow.
// Where and how long it shows is the caller's concern.
class ZentoToastBanner : public QWidget {
    Q_OBJECT

public:
    ZentoToastBanner(const QString& message, bool isError, QWidget* parent = nullptr);

    QString message() const;
    bool isError() const { return isError_; }
    ZentoSymbol& symbol() const { return *symbol_; }
    QLabel& messageLabel() const { return *label_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isError_;
    ZentoSymbol* symbol_;
    QLabel* label_;
};

} // namespace zentokit
