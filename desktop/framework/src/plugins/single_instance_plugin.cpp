#include "plugins/single_instance_plugin.h"

namespace framework {

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback on_second_instance) {
  return std::make_unique<detail::SingleInstancePlugin>(std::move(on_second_instance));
}

}  // namespace framework
