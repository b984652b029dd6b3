/*
 * Defines the marker's virtual destructor out of line; dynamic_cast relies on that polymorphism.
 */
#include "ZentoKit/Design/ZentoCustomDragTrackingView.hpp"

namespace zentokit {

ZentoCustomDragTrackingView::~ZentoCustomDragTrackingView() = default;

} // namespace zentokit
