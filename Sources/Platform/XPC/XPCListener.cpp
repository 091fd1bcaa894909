#include "XPCListener.h"

#include "XPCListenerState.h"

namespace moxtel::platform {

namespace {

std::shared_ptr<XPCListener> adopted(std::shared_ptr<XPCListenerState> state) {
  auto listener = std::make_shared<XPCListener>(state);
  state->adopt(listener);
  return listener;
}

}  // namespace

std::shared_ptr<XPCListener> XPCListener::makeWithMachServiceName(const std::string& name) {
  return adopted(XPCListenerState::makeForService(name));
}

std::shared_ptr<XPCListener> XPCListener::makeAnonymous() {
  return adopted(XPCListenerState::makeAnonymous());
}

XPCListener::XPCListener(std::shared_ptr<XPCListenerState> state) : state_(std::move(state)) {}

XPCListener::~XPCListener() = default;

void XPCListener::setConnectionCodeSigningRequirement(const std::string& requirement) {
  state_->setConnectionCodeSigningRequirement(requirement);
}

void XPCListener::setDelegate(std::shared_ptr<XPCListenerDelegate> delegate) {
  state_->setDelegate(std::move(delegate));
}

void XPCListener::resume() { state_->resume(); }

void XPCListener::invalidate() { state_->invalidate(); }

bool XPCListener::isValid() const { return state_->isValid(); }

XPCEndpoint XPCListener::endpoint() const { return state_->endpoint(); }

}  // namespace moxtel::platform
