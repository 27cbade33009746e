// Shows or hides a part of a form after a checkbox: the settings and preferences pages use them.

// Shows the element `id` while `control` is checked, hides it otherwise.
function doOnOff(control, id) {
    var element = document.getElementById(id);
    if (element) element.style.display = control.checked ? "block" : "none";
}

// Hides the element `id` while `control` is checked, shows it otherwise.
function doRevOnOff(control, id) {
    var element = document.getElementById(id);
    if (element) element.style.display = control.checked ? "none" : "block";
}
