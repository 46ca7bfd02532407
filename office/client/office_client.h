// The application objects of the office automation service ("org.varnholt.Office" on the
// session bus, started by bus activation). Each object is a handle on the service; releasing the
// last reference releases it there. When the service or its engine goes away, calls fail with
// errors::ServerGone.
#pragma once

#include "platform/automation/automation.h"

#include <memory>

namespace vh::automation {

// createObject("Word.Application" | "Excel.Application" | "Powerpoint.Application") asks the
// service for a new application object; fails with CantCreateObject (429) when the service
// cannot be reached or the office engine cannot be started. Use from one thread.
std::unique_ptr<ObjectFactory> makeOfficeServiceFactory();

} // namespace vh::automation
