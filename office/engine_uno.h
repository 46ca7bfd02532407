// The UNO side of an engine, for code that works on an engine's documents through UNO itself (the
// document builders of the tests). Only targets that see the generated UNO headers include it.
#pragma once

#include "office/engine.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>

#include <map>
#include <string>

namespace vh::office {

struct Engine::Uno {
    css::uno::Reference<css::uno::XComponentContext> context;
    css::uno::Reference<css::frame::XDesktop2> desktop;
    std::map<DocumentId, css::uno::Reference<css::lang::XComponent>> documents;
    std::map<DocumentId, std::string> paths; // the path each document was loaded from
    std::map<DocumentId, std::string> links; // links made for loading, removed at closing
    DocumentId next = 1;

    // Takes a document made outside open() into the engine's keeping (closed by Engine::close).
    DocumentId adopt(const css::uno::Reference<css::lang::XComponent>& component)
    {
        DocumentId id = next++;
        documents[id] = component;
        return id;
    }
};

rtl::OUString toOU(const std::string& text);
std::string fromOU(const rtl::OUString& text);
// A file URL for a local path: every byte outside the unreserved set is percent-encoded, so
// spaces, quotes, '#', '%' and bytes that are not UTF-8 survive.
rtl::OUString fileUrl(const std::string& path);
css::beans::PropertyValue property(const char* name, const css::uno::Any& value);

} // namespace vh::office
