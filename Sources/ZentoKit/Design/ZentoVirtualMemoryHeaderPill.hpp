#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QAbstractButton>

#include "ZentoKit/Design/ZentoColor.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/System/ZentoVirtualMemorySummary.hpp"
#include "ZentoKit/UI/ZentoSuiteBusAccess.hpp"

namespace zentokit {

// A small header pill showing at a glance that memory beyond physical RAM is
// in use (swap, ZentoMerlo's pools, sparse disks, RAM disks) and how much. A
// click goes to the host's `onTap`, or opens ZentoMerlo when there is none.
// The host builds a new pill for a new summary.
class ZentoVirtualMemoryHeaderPill : public QAbstractButton {
    Q_OBJECT

public:
    ZentoVirtualMemoryHeaderPill(ZentoVirtualMemorySummary summary, ZentoLanguage language,
                                 std::function<void()> onTap = {},
                                 std::shared_ptr<ZentoSuiteBusAccess> bus = ZentoSuiteBusAccess::live(),
                                 QWidget* parent = nullptr);

    // "VM: Pool 32.00 GB + Swap 1.20 GB", or "VM ON" when nothing is counted.
    static std::string pillTitle(const ZentoVirtualMemorySummary& summary, ZentoLanguage language);
    static ZentoColor tint(const ZentoVirtualMemorySummary& summary);
    static std::string symbolName(const ZentoVirtualMemorySummary& summary);

    const ZentoVirtualMemorySummary& summary() const { return summary_; }
    std::string pillTitle() const { return pillTitle(summary_, language_); }
    ZentoColor tint() const { return tint(summary_); }
    std::string symbolName() const { return symbolName(summary_); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tap();

    ZentoVirtualMemorySummary summary_;
    ZentoLanguage language_;
    std::function<void()> onTap_;
    std::shared_ptr<ZentoSuiteBusAccess> bus_;
};

} // namespace zentokit
