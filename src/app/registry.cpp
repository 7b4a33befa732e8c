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
#include "settings/choice_mark.hpp"
#include "settings/settings.hpp"
#include "skyclock/game_manager.hpp"

// Controllers, by subsystem (keep the includes and the adds in the same order).

namespace asterism {

namespace {

Registry makeRegistry() {
    Registry r;
    registerEngineKinds(r);
    // sky
    r.add(CameraLerp::staticInfo());
    r.add(FigureCard::staticInfo());
    // search
    r.add(DropdownFilter::staticInfo());
    // presentation
    r.add(AutoRotate::staticInfo());
    r.add(BotAutoRotte::staticInfo());
    r.add(ConstilationScript::staticInfo());
    r.add(MakeObjectTransparent::staticInfo());
    r.add(ReferenceCircles::staticInfo());
    r.add(startransprant::staticInfo());
    r.add(InvertedText::staticInfo());
    r.add(FitView::staticInfo());
    r.add(Rotate::staticInfo());
    r.add(Rotate1::staticInfo());
    r.add(RotateCons::staticInfo());
    // controls
    r.add(manager::staticInfo());
    r.add(PinchZoom::staticInfo());
    r.add(zoom::staticInfo());
    r.add(PanZoom::staticInfo());
    r.add(PerspectivePan::staticInfo());
    r.add(ExtensionMethods::staticInfo());
    r.add(CameraRotation::staticInfo());
    r.add(testrotate::staticInfo());
    r.add(MoveCamera1::staticInfo());
    r.add(GyroscopeSwitch::staticInfo());
    // gallery
    r.add(Gallery::staticInfo());
    // skyclock
    r.add(GameManager::staticInfo());
    r.add(TimeScript::staticInfo());
    r.add(triggerscrpt::staticInfo());
    // settings
    r.add(Settings::staticInfo());
    r.add(ChoiceMark::staticInfo());
    // cloud
    r.add(LoadData::staticInfo());
    r.add(CloudStartup::staticInfo());
    r.add(Messaging::staticInfo());
    r.add(LoginManager::staticInfo());
    r.add(AccountSession::staticInfo());
    // realsky
    r.add(RealSky::staticInfo());
    return r;
}

}  // namespace

const Registry& appRegistry() {
    static const Registry registry = makeRegistry();
    return registry;
}

}  // namespace asterism
