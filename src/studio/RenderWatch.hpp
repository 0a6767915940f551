#pragma once
// Joins the render monitor to what it drives: notifications, the launcher tile and keep-awake.
namespace ambrelle::RenderWatch {

// Once at launch, before the first status arrives.
void install();

}  // namespace ambrelle::RenderWatch
