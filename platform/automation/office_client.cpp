// Client of the office automation service.
#include "automation/office_client.h"

namespace vh::automation {

namespace {

class OfficeServiceFactory : public ObjectFactory {
public:
    // Whatever progId is asked for, no object is ever made: each request answers the
    // CantCreateObject error, as a caller would see when no service can be reached.
    Result<ObjectPtr> createObject(const std::string& progId) override
    {
        return automationError(errors::CantCreateObject,
            "ActiveX component can't create object: the office service is not available");
    }
};

} // namespace

std::unique_ptr<ObjectFactory> makeOfficeServiceFactory()
{
    return std::make_unique<OfficeServiceFactory>();
}

} // namespace vh::automation
