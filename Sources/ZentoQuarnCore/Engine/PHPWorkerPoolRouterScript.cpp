// PHPWorkerPool: the router script every PHP worker runs before a request.
#include "ZentoQuarnCore/Engine/PHPWorkerPool.hpp"

namespace zentoquarn {

// The script runs in the application's global scope (WordPress relies on
// globals its front controller sets), so its own variables carry a prefix and
// are removed before the application runs.
//
// The path is decoded with rawurldecode, as the built-in server itself
// decodes it: a "+" stays a plus, so a file named "a+b.css" is found and
// served as a file.
const std::string_view PHPWorkerPool::routerPHPSource = R"PHP(<?php
// ZentoQuarn Local Front-Controller Router (Laravel / Symfony / WordPress / Generic PHP)

if (strtolower((string)($_SERVER['HTTP_X_FORWARDED_PROTO'] ?? '')) === 'https') {
    $_SERVER['HTTPS'] = 'on';
    $_SERVER['REQUEST_SCHEME'] = 'https';
    $__zq_port = (string)($_SERVER['HTTP_X_FORWARDED_PORT'] ?? '');
    $_SERVER['SERVER_PORT'] = $__zq_port !== '' ? $__zq_port : '443';
}

$__zq_path = parse_url((string)($_SERVER['REQUEST_URI'] ?? '/'), PHP_URL_PATH);
if (!is_string($__zq_path) || $__zq_path === '') {
    $__zq_path = '/';
}
$__zq_path = rawurldecode($__zq_path);

$__zq_docroot = (string)($_SERVER['DOCUMENT_ROOT'] ?? getcwd());
$__zq_docreal = realpath($__zq_docroot);
$__zq_projenv = getenv('ZENTOQUARN_PROJECT_ROOT');
$__zq_projreal = (is_string($__zq_projenv) && $__zq_projenv !== '') ? realpath($__zq_projenv) : $__zq_docreal;

foreach (explode('/', $__zq_path) as $__zq_segment) {
    if ($__zq_segment === '') {
        continue;
    }
    if ($__zq_segment === '..' || ($__zq_segment[0] === '.' && strtolower($__zq_segment) !== '.well-known')) {
        http_response_code(403);
        header('Content-Type: text/plain; charset=utf-8');
        echo 'Forbidden';
        return true;
    }
}

$__zq_docprefix = $__zq_docreal === false ? null : rtrim($__zq_docreal, '/') . '/';
$__zq_projprefix = $__zq_projreal === false ? null : rtrim($__zq_projreal, '/') . '/';
$__zq_file = realpath($__zq_docroot . $__zq_path);
if ($__zq_path !== '/' && $__zq_file !== false && is_file($__zq_file)) {
    if ($__zq_docprefix !== null && strncmp($__zq_file, $__zq_docprefix, strlen($__zq_docprefix)) === 0) {
        return false;
    }
    if ($__zq_docprefix !== null && $__zq_projprefix !== null
        && strncmp($__zq_docprefix, $__zq_projprefix, strlen($__zq_projprefix)) === 0
        && strncmp($__zq_file, $__zq_projprefix, strlen($__zq_projprefix)) === 0) {
        return false;
    }
}

$__zq_trimmed = rtrim($__zq_path, '/');
if (is_dir($__zq_docroot . $__zq_path) && is_file($__zq_docroot . $__zq_trimmed . '/index.php')) {
    $_SERVER['SCRIPT_NAME'] = $__zq_trimmed . '/index.php';
    $_SERVER['SCRIPT_FILENAME'] = $__zq_docroot . $__zq_trimmed . '/index.php';
} elseif (is_file($__zq_docroot . '/index.php')) {
    $_SERVER['SCRIPT_NAME'] = '/index.php';
    $_SERVER['PHP_SELF'] = '/index.php';
    $_SERVER['SCRIPT_FILENAME'] = $__zq_docroot . '/index.php';
} else {
    http_response_code(404);
    header('Content-Type: text/plain; charset=utf-8');
    echo 'ZentoQuarn: index.php not found in ' . $__zq_docroot;
    return true;
}

unset($__zq_port, $__zq_path, $__zq_docreal, $__zq_projenv, $__zq_projreal, $__zq_segment,
      $__zq_docprefix, $__zq_projprefix, $__zq_file, $__zq_trimmed, $__zq_docroot);
require $_SERVER['SCRIPT_FILENAME'];
return true;
)PHP";

} // namespace zentoquarn
