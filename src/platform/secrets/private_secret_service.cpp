#include "platform/secrets/private_secret_service.hpp"

namespace {

constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";

// libsecret 0.20's service constructor sets the proxy's name, path and interface
// itself, and also "g-bus-type" to the session bus, so a SecretService always fetches
// GIO's shared session connection (and GIO autolaunches a bus when it finds none),
// whatever "g-connection" it was given. This subclass undoes that one setting while
// the object is still being constructed. The name, path and interface are only set
// here when libsecret left them unset: setting them twice leaks the first values.
struct KorvexPrivateSecretService {
  SecretService parent;
};
struct KorvexPrivateSecretServiceClass {
  SecretServiceClass parent_class;
};

G_DEFINE_TYPE(KorvexPrivateSecretService, korvex_private_secret_service, SECRET_TYPE_SERVICE)

GObject* korvex_private_secret_service_constructor(GType type, guint n_properties,
                                                   GObjectConstructParam* properties) noexcept {
  GObject* object = G_OBJECT_CLASS(korvex_private_secret_service_parent_class)
                        ->constructor(type, n_properties, properties);
  if (g_dbus_proxy_get_name(G_DBUS_PROXY(object)) == nullptr) {
    g_object_set(object, "g-name", kServiceName, "g-object-path", kServicePath, "g-interface-name",
                 kServiceInterface, nullptr);
  }
  g_object_set(object, "g-bus-type", G_BUS_TYPE_NONE, nullptr);
  return object;
}

void korvex_private_secret_service_class_init(KorvexPrivateSecretServiceClass* klass) {
  G_OBJECT_CLASS(klass)->constructor = korvex_private_secret_service_constructor;
}

void korvex_private_secret_service_init(KorvexPrivateSecretService*) {}

}  // namespace

namespace korvex {

GObjectPtr<SecretService> new_private_secret_service(GDBusConnection* connection, GError** error) {
  return adopt(static_cast<SecretService*>(
      g_initable_new(korvex_private_secret_service_get_type(), nullptr, error, "g-connection",
                     connection, "flags", SECRET_SERVICE_NONE, nullptr)));
}

}  // namespace korvex
