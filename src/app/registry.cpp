#include "app/registry.hpp"

#include "cloud/account_session.hpp"
#include "cloud/cloud_startup.hpp"
#include "cloud/load_data.hpp"
#include "cloud/login_manager.hpp"
#include "cloud/messaging.hpp"
#include "controls/camera_rotation.hpp"
#include "controls/extension_methods.hpp"
#include "controls/gyroscope_switch.hpp"
#include "controls/manager.hpp"
#include "controls/move_camera1.hpp"
#include "controls/pan_zoom.hpp"
#include "controls/perspective_pan.hpp"
#include "controls/pinch_zoom.hpp"
#include "controls/testrotate.hpp"
#include "controls/zoom.hpp"
#include "gallery/gallery.hpp"
#include "platform/kinds.hpp"
#include "presentation/auto_rotate.hpp"
#include "presentation/constilation_script.hpp"
#include "presentation/fit_view.hpp"
#include "presentation/inverted_text.hpp"
#include "presentation/make_object_transparent.hpp"
#include "presentation/reference_circles.hpp"
#include "presentation/startransprant.hpp"
#include "presentation/rotate.hpp"
#include "presentation/rotate1.hpp"
#include "presentation/rotate_cons.hpp"
#include "realsky/real_sky.hpp"
#include "search/dropdown_filter.hpp"
#include "sky/camera_lerp.hpp"
#include "sky/figure_card.hpp"
#include "sky/focus_title.hpp"
#include "settings/choice_mark.hpp"
#include "settings/settings.hpp"
#include "skyclock/game_manager.hpp"

// Controllers, by subsystem (keep the includes and the adds in the same order).

namespace asterism {

namespace {

Registry makeRegistry() {
    Registry r;
    // Each class by its name (the one its table gives it) and its table,
    // built when a scene first names the class.
#define ADD(Class) r.add(#Class, &Class::staticInfo)
    registerEngineKinds(r);
    // sky
    ADD(CameraLerp);
    ADD(FigureCard);
    ADD(FocusTitle);
    // search
    ADD(DropdownFilter);
    // presentation
    ADD(AutoRotate);
    ADD(BotAutoRotte);
    ADD(ConstilationScript);
    ADD(MakeObjectTransparent);
    ADD(ReferenceCircles);
    ADD(startransprant);
    ADD(InvertedText);
    ADD(FitView);
    ADD(Rotate);
    ADD(Rotate1);
    ADD(RotateCons);
    // controls
    ADD(manager);
    ADD(PinchZoom);
    ADD(zoom);
    ADD(PanZoom);
    ADD(PerspectivePan);
    ADD(ExtensionMethods);
    ADD(CameraRotation);
    ADD(testrotate);
    ADD(MoveCamera1);
    ADD(GyroscopeSwitch);
    // gallery
    ADD(Gallery);
    // skyclock
    ADD(GameManager);
    ADD(TimeScript);
    ADD(triggerscrpt);
    // settings
    ADD(Settings);
    ADD(ChoiceMark);
    // cloud
    ADD(LoadData);
    ADD(CloudStartup);
    ADD(Messaging);
    ADD(LoginManager);
    ADD(AccountSession);
    // realsky
    ADD(RealSky);
#undef ADD
    return r;
}

}  // namespace

const Registry& appRegistry() {
    static const Registry registry = makeRegistry();
    return registry;
}

}  // namespace asterism
